# The dependency rule of src/: what each folder may use, one line per folder, every
# folder after everything it uses; then what each tree outside src/ may use. PUBLIC uses are the ones its headers include (its
# own users need them too); PRIVATE uses are included by its .cc files only.
#
# The top-level CMakeLists.txt builds one library per folder and its link line from
# this table; the include_rule test (cmake/check_includes.cmake) fails when a file of
# src/ includes a folder or package that its folder does not declare, when a header
# includes a PRIVATE use, and when a declared use is not included at all; the same
# for the trees below, when one of our headers is included in angle brackets, and
# when a reserved header is included by another file.

# Packages: the name used below, the imported target, and the start of the include
# that marks a use ("" when the package has no header of its own to look for).
velmora_package(threads  Threads::Threads    "")
velmora_package(utf8proc PkgConfig::UTF8PROC "utf8proc.h")
velmora_package(openssl  OpenSSL::Crypto     "openssl/")
velmora_package(simdjson simdjson::simdjson  "simdjson.h")
velmora_package(fmt      fmt::fmt            "fmt/")
velmora_package(curl     PkgConfig::CURL     "curl/")

velmora_folder(support  PUBLIC threads                    PRIVATE utf8proc openssl)
velmora_folder(json     PUBLIC support simdjson           PRIVATE fmt)
velmora_folder(cmdline  PUBLIC json support)
velmora_folder(net      PUBLIC support                    PRIVATE curl)
velmora_folder(output   PUBLIC json support)
velmora_folder(config   PUBLIC json support)
velmora_folder(auth     PUBLIC config json net support)
velmora_folder(graph    PUBLIC json net support            PRIVATE config)
velmora_folder(commands PUBLIC auth cmdline graph json output support PRIVATE config)
velmora_folder(cli      PUBLIC cmdline commands json support PRIVATE config graph net output)
velmora_folder(main                                       PRIVATE auth cli commands config net)

# Trees outside src/ (nothing is linked from these lines; each tree's CMakeLists.txt
# links what it uses). A file includes its own tree's headers freely; EXCEPT names
# subfolders left out of the check.
velmora_package(httplib  PkgConfig::HTTPLIB  "httplib.h")
velmora_package(gtest    GTest::gtest        "gtest/")
velmora_tree(sandbox USES httplib json support)
velmora_tree(docs    USES cli cmdline support)
velmora_tree(fuzz    USES cli cmdline config graph json net output support)
velmora_tree(tests   USES auth cli cmdline commands config graph gtest httplib json net openssl output sandbox support
                     EXCEPT include_rule)

# Headers that only some files may include: the request core's, for the operations
# of src/graph (and the walks, which only they include) and its own unit tests.
velmora_only(graph/request.h src/graph/*.cc src/graph/walk.h tests/unit/graph/*.cc)
