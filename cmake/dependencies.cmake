# The dependency rule of src/: what each folder may use, one line per folder, every
# folder after everything it uses. PUBLIC uses are the ones its headers include (its
# own users need them too); PRIVATE uses are included by its .cc files only.
#
# The top-level CMakeLists.txt builds one library per folder and its link line from
# this table; the include_rule test (cmake/check_includes.cmake) fails when a file of
# src/ includes a folder or package that its folder does not declare, when a header
# includes a PRIVATE use, and when a declared use is not included at all.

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
velmora_folder(cli      PUBLIC cmdline commands json support PRIVATE config output)
velmora_folder(main                                       PRIVATE auth cli commands config net)
