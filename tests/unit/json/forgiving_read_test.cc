// What the reader forgives (lone surrogate escapes, anything held by members it
// skips) and what it still refuses (malformed JSON, out-of-range numbers in
// members it reads); and how keys find their fields.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace velmora::json {
namespace {

struct Sender {
  std::string Name;
  std::string Address;
};
// Holds one member of each kind the reader has to fill: text, integer, real, optional record, list
// of records, list of texts, map and generic value.
struct Mail {
  std::string ID;
  std::string Preview;
  std::int64_t Size = 0;
  double Score = 0;
  std::optional<Sender> From;
  List<Sender> To;
  List<std::string> Tags;
  std::map<std::string, std::string> Labels;
  Value Any;
};

}  // namespace

// An explicit specialization has to stand in a namespace that encloses the template, so the
// unnamed namespace is closed before this and opened again after it.
template <>
struct Record<Sender> {
  static constexpr auto fields =
      std::make_tuple(field("Name", "name", &Sender::Name), field("Address", "address", &Sender::Address));
};
template <>
struct Record<Mail> {
  // The order counts: findField answers with a position in this tuple, and the key test below
  // expects id at 0 through any at 8.
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &Mail::ID), field("Preview", "bodyPreview", &Mail::Preview), field("Size", "size", &Mail::Size),
      field("Score", "score", &Mail::Score), field("From", "from", &Mail::From), field("To", "toRecipients", &Mail::To),
      field("Tags", "categories", &Mail::Tags), field("Labels", "labels", &Mail::Labels), field("Any", "any", &Mail::Any));
};

namespace {

// U+FFFD as its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

// Alternates arrays and objects, and closes them from the innermost outwards so that the brackets
// match. Depth 3 around 1 gives [{"k":[1]}].
std::string nested(int depth, const std::string& inner) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += inner;
  for (int i = depth - 1; i >= 0; --i) text += i % 2 == 0 ? "]" : "}";
  return text;
}

TEST(JsonForgivingRead, LoneSurrogateEscapesReadAsReplacementCharacters) {
  struct Case {
    const char* name;
    std::string json;
    std::string wantPreview;
  };
  // A lone half turns into one replacement character and takes nothing of what follows. In the
  // fourth row the first high half is replaced, while the second joins the low half after it and
  // reads as one whole character.
  const Case cases[] = {
      {"high surrogate at the end", R"({"bodyPreview":"ab\ud83d"})", "ab" + kReplacement},
      {"low surrogate alone", R"({"bodyPreview":"\ude00x"})", kReplacement + "x"},
      {"high then a letter", R"({"bodyPreview":"\uD83D\u0041"})", kReplacement + "A"},
      {"high, then a whole pair", R"({"bodyPreview":"\ud83d\ud83d\ude00"})", kReplacement + "\xF0\x9F\x98\x80"},
      {"a whole pair needs no mending", R"({"bodyPreview":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {"two lone ones and escapes around", R"({"bodyPreview":"\n\udc00\"\ud800\\"})",
       "\n" + kReplacement + "\"" + kReplacement + "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mail mail;
    decode(c.json, mail);
    EXPECT_EQ(mail.Preview, c.wantPreview);
  }
}

TEST(JsonForgivingRead, LoneSurrogatesAnywhereReadTheRestUnchanged) {
  Mail mail;
  // Lone halves appear in a skipped member, a nested record, a map key and its value, a list item
  // and a generic value. The size comes last to show that reading goes on correctly after them.
  decode(R"({"@odata.etag":"\ud83d","id":"m1","toRecipients":[{"name":"B\udc00b","address":"b@example.com"}],)"
         R"("labels":{"\ud83dkey":"v\ud83d"},"categories":["x\ud83d"],"any":["\ud83d",1],"size":7})",
         mail);
  EXPECT_EQ(mail.ID, "m1");
  EXPECT_EQ(mail.Size, 7);
  ASSERT_EQ(mail.To.size(), 1u);
  EXPECT_EQ(mail.To[0].Name, "B" + kReplacement + "b");
  EXPECT_EQ(mail.Labels.at(kReplacement + "key"), "v" + kReplacement);
  EXPECT_EQ(mail.Tags.at(0), "x" + kReplacement);
  EXPECT_EQ(toJson(mail.Any), "[\"" + kReplacement + "\",1]");
}

TEST(JsonForgivingRead, SkippedMembersMayHoldAnything) {
  struct Case {
    const char* name;
    std::string member;  // a member the record does not read
  };
  const Case cases[] = {
      {"number above the double range", R"("big":1e400)"},
      {"number below it", R"("big":-1e400)"},
      {"integer beyond 64 bits", R"("big":18446744073709551616)"},
      {"long integer with a fraction", R"("big":123456789012345678901234567890123456789.5e300)"},
      {"both inside nesting", R"("extra":{"a":[1e400,{"b":18446744073709551616}],"c":"\ud83d"})"},
      {"nesting 5000 deep", "\"deep\":" + nested(5000, "1")},
      {"nesting 5000 deep holding a huge number", "\"deep\":" + nested(5000, "1e999")},
      {"in a nested record", R"("from":{"name":"Ann","weight":1e400})"},
      {"in a list item", R"("toRecipients":[{"address":"b@example.com","n":18446744073709551616}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mail mail;
    // The odd member stands between id and the fields checked below, so a skip that ended too
    // early or too late would spoil them.
    decode(R"({"id":"m1",)" + c.member + R"(,"bodyPreview":"p","size":3})", mail);
    EXPECT_EQ(mail.ID, "m1");
    EXPECT_EQ(mail.Preview, "p");
    EXPECT_EQ(mail.Size, 3);
  }
}


TEST(JsonForgivingRead, AGenericValueReadsIntegersBeyond64BitsAsTheNearestDouble) {
  struct Case {
    std::string literal;
    double want;
  };
  // The first row is 2 to the power of 64, one more than an unsigned 64-bit integer holds, and the
  // fourth is one below the smallest signed one.
  const Case cases[] = {
      {"18446744073709551616", 18446744073709551616.0},
      {"81940000000000000000", 8.194e19},
      {"12345678901234567891", 12345678901234567891.0},  // rounded, not cut
      {"-9223372036854775809", -9223372036854775809.0},
      {"1" + std::string(300, '0'), 1e300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    Mail mail;
    decode(R"({"id":"m1","any":{"n":[)" + c.literal + R"(,2]},"size":3})", mail);
    EXPECT_EQ(mail.Size, 3);
    const Value& n = mail.Any.as<Object>().at("n");
    EXPECT_EQ(n.as<Array>().at(0).as<double>(), c.want);
    // The small neighbour stays an integer, so the change to a double concerns the one number and
    // not its whole array.
    EXPECT_EQ(n.as<Array>().at(1).as<std::int64_t>(), 2);
    // What is written back reads back the same.
    Value again;
    // Compares texts after a second reading: the double is written with other digits than the
    // literal, but from then on the text stays the same.
    decode(toJson(mail.Any), again);
    EXPECT_EQ(toJson(again), toJson(mail.Any));
  }
  // A whole text that is such a number, as a generic value.
  Value top;
  decode("81940000000000000000", top);
  EXPECT_EQ(top.as<double>(), 8.194e19);
}
TEST(JsonForgivingRead, ARealFieldReadsAnyNumberWithinTheRangeOfADouble) {
  struct Case {
    std::string literal;
    double want;
    // The digits written are the fewest that lead back to the same double, padded with zeros.
    // Doubles near 1e17 lie 16 apart, so 100000000000000016 is exact, yet it is written as
    // 100000000000000020, which is nearer to it than to any other double. 1e300 shows that very
    // large numbers are written with an exponent.
    const char* written;
  };
  const Case cases[] = {
      {"18446744073709551615", 18446744073709551615.0, "18446744073709552000"},
      {"18446744073709551616", 18446744073709551616.0, "18446744073709552000"},
      {"100000000000000000000", 1e20, "100000000000000000000"},
      {"1e20", 1e20, "100000000000000000000"},
      {"-9223372036854775809", -9223372036854775809.0, "-9223372036854776000"},
      {"100000000000000016", 1.0000000000000002e17, "100000000000000020"},
      {"1" + std::string(300, '0'), 1e300, "1e+300"},
      {"9223372036854775807", 9223372036854775807.0, "9223372036854776000"},
      {"7", 7, "7"},
      {"0", 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    Mail mail;
    decode(R"({"id":"m1","score":)" + c.literal + R"(,"size":3})", mail);
    EXPECT_EQ(mail.Score, c.want);
    EXPECT_EQ(mail.Size, 3);
    EXPECT_EQ(toJson(mail.Score), c.written);
    // What is written reads back as the same number.
    Mail again;
    decode(R"({"score":)" + toJson(mail.Score) + "}", again);
    EXPECT_EQ(again.Score, mail.Score);
  }
}

TEST(JsonForgivingRead, NegativeZeroReadsAsItselfWhateverItsSpelling) {
  // The last but one is too small for a double and comes down to zero with its sign kept; the last
  // has blanks around the number.
  for (const char* literal : {"-0", "-0.0", "-0e0", "-0E+3", "-1e-400", " -0 "}) {
    SCOPED_TRACE(literal);
    Mail mail;
    // The literal is used for the real field and again inside the generic array, where the plain 0
    // beside it must not pick up a sign.
    decode(std::string(R"({"id":"a-0","score":)") + literal + R"(,"size":-0,"x":-0,"any":[-0,0,)" + literal + "]}",
           mail);
    EXPECT_EQ(mail.Score, 0);
    // Negative zero compares equal to zero, so the check above cannot see the sign.
    EXPECT_TRUE(std::signbit(mail.Score));
    EXPECT_EQ(toJson(mail.Score), "-0");
    EXPECT_EQ(toJson(mail.Any), "[-0,0,-0]");
    // An integer has no negative zero; a text and a skipped member are left alone.
    EXPECT_EQ(mail.Size, 0);
    EXPECT_EQ(mail.ID, "a-0");
  }
  // Letters that merely look like it, in a text, change nothing.
  Mail mail;
  // Here -0 is the whole of one text, part of another and the start of -0.5, and none of them may
  // be taken for a negative zero.
  decode(R"({"id":"-0","bodyPreview":"x -0, y","score":-0.5})", mail);
  EXPECT_EQ(mail.ID, "-0");
  EXPECT_EQ(mail.Preview, "x -0, y");
  EXPECT_EQ(mail.Score, -0.5);
  Value top;
  decode("-0", top);
  EXPECT_EQ(toJson(top), "-0");
}

TEST(JsonForgivingRead, AnIntegerFieldRefusesWhatDoesNotFitIt) {
  struct Case {
    const char* literal;
    const char* want;
  };
  // Two stages can refuse. The first two literals fit no 64-bit integer and fail as numbers;
  // 18446744073709551615 still fits an unsigned one, so it is parsed and then refused by the
  // signed field, whose message names the key.
  const Case cases[] = {
      {"18446744073709551616", "Problem while parsing a number"},
      {"-9223372036854775809", "Problem while parsing a number"},
      {"18446744073709551615", R"(cannot read number 18446744073709551615 into integer field "size")"},
      {"1e20", R"(cannot read number 1e+20 into integer field "size")"},
      {"1.5", R"(cannot read number 1.5 into integer field "size")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    Mail mail;
    try {
      // The real field before it takes 1e20, so the refusal must come from the integer field and
      // not from the size of the number alone.
      decode(std::string(R"({"score":1e20,"size":)") + c.literal + "}", mail);
      ADD_FAILURE() << "no error";
    } catch (const support::Error& e) {
      EXPECT_EQ(e.message(), c.want);
    }
  }
  Mail mail;
  // The smallest signed value still fits; the row above that is one lower does not.
  decode(R"({"size":-9223372036854775808})", mail);
  EXPECT_EQ(mail.Size, std::numeric_limits<std::int64_t>::min());
}

TEST(JsonForgivingRead, MalformedTextAndUnreadableNumbersAreStillRefused) {
  struct Case {
    const char* name;
    std::string json;
  };
  // Each text starts with a member that only mending can read, so the parser's
  // first refusal is one that sends the text to be mended and checked.
  const std::string lone = R"({"p":"\ud83d",)";
  // The last four rows need no mending: they hold numbers or nesting that a skipped member may
  // have, but in members the record reads, where they are refused.
  const Case cases[] = {
      {"an empty element in a skipped member", lone + R"("x":[1,,2],"id":"a"})"},
      {"a leading zero", lone + R"("x":01,"id":"a"})"},
      {"a bare minus", lone + R"("x":-,"id":"a"})"},
      {"an exponent without digits", lone + R"("x":1e,"id":"a"})"},
      {"a fraction without digits", lone + R"("x":1.,"id":"a"})"},
      {"an unknown escape", lone + R"("x":"\q"})"},
      {"a short \\u escape", lone + R"("x":"\u12"})"},
      {"a lone surrogate before a bad escape", lone + R"("x":"\ud83d\uzzzz"})"},
      {"a raw control character", lone + "\"x\":\"a\x01\"}"},
      {"an unclosed deep nesting", lone + "\"deep\":" + std::string(3000, '[') + "}"},
      {"mismatched brackets", lone + R"("x":[1}})"},
      {"a bad literal", lone + R"("x":nul})"},
      {"a trailing comma", lone + R"("x":[1,]})"},
      {"an unquoted key", lone + R"(x:1})"},
      {"text after the value", lone + R"("id":"a"} x)"},
      {"a missing colon", lone + R"("id" "a"})"},
      {"an unclosed string", lone + R"("id":"a)"},
      {"invalid UTF-8 in a skipped member", "{\"x\":\"\xff\",\"id\":\"\\ud83d\"}"},
      {"an integer field beyond 64 bits", R"({"size":18446744073709551616})"},
      {"a real field beyond the double range", R"({"score":1e400})"},
      {"a generic value beyond the double range", R"({"any":[1e400]})"},
      {"a generic value 5000 deep", "{\"any\":" + nested(5000, "1") + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mail mail;
    // Only the kind of error is checked here; the next test looks at the wording.
    EXPECT_THROW(decode(c.json, mail), support::Error);
  }
}

TEST(JsonForgivingRead, RefusalsKeepTheParsersMessage) {
  Mail mail;
  try {
    // The text has two faults, a lone surrogate that could be mended and a trailing comma that
    // could not. The message kept is the one for the surrogate, which the parser met first.
    decode(R"({"id":"\ud83d","x":[1,]})", mail);
    ADD_FAILURE() << "no error";
  } catch (const support::Error& e) {
    EXPECT_EQ(e.message(), "Problem while parsing a string");
  }
  try {
    // With no surrogate to mend, a number beyond the range of a double is reported as the parser's
    // number error, without the field's name.
    decode(R"({"size":1e400})", mail);
    ADD_FAILURE() << "no error";
  } catch (const support::Error& e) {
    EXPECT_EQ(e.message(), "Problem while parsing a number");
  }
}

TEST(JsonKeys, EveryKeyFindsItsFieldInAnyLetterCaseAndNothingElseMatches) {
  struct Case {
    const char* key;
    // Position in the Mail record's field list, or -1 when no field has the key.
    int want;
  };
  // The misses are near ones: a key cut short, one letter too many, a different last letter and a
  // trailing blank, so neither a matching start nor a matching length is enough.
  const Case cases[] = {
      {"id", 0},          {"ID", 0},           {"Id", 0},        {"bodyPreview", 1}, {"BODYPREVIEW", 1},
      {"bodypreview", 1}, {"size", 2},         {"SiZe", 2},      {"score", 3},       {"from", 4},
      {"toRecipients", 5}, {"categories", 6}, {"labels", 7},    {"any", 8},         {"ANY", 8},
      {"", -1},           {"i", -1},           {"idx", -1},      {"bodyPreviex", -1}, {"@odata.etag", -1},
      {"sizes", -1},      {"fron", -1},        {"b", -1},        {"toRecipient", -1}, {"anY ", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(findField<Mail>(c.key), c.want);
  }
}

TEST(JsonParser, OneParserReadsTextsOfAnySizeInTurn) {
  Parser parser;
  for (int round = 0; round < 3; ++round) {
    // Large and small texts alternate, and three rounds put the empty list before the next text.
    // Anything left over from a longer text would show as a wrong ID or count.
    for (const int count : {1, 500, 3, 2000, 0}) {
      SCOPED_TRACE(count);
      std::string text = "{\"toRecipients\":[";
      for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string("{\"address\":\"a") + std::to_string(i) + "\"}";
      // Ends with a lone surrogate in a member that is not read, so the reused parser also has to
      // mend every one of these texts.
      text += "],\"id\":\"n" + std::to_string(count) + "\",\"p\":\"\\ud83d\"}";
      Mail mail;
      // Reads into a new Mail each time, so what is checked comes from this text alone.
      readInto(parser.parse<Mail>(text), mail);
      EXPECT_EQ(mail.ID, "n" + std::to_string(count));
      ASSERT_EQ(mail.To.size(), static_cast<std::size_t>(count));
      // back() must not be called on an empty list, which the count of 0 gives.
      if (count > 0) {
        EXPECT_EQ(mail.To.back().Address, "a" + std::to_string(count - 1));
      }
    }
  }
}

}  // namespace
}  // namespace velmora::json
