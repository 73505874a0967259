// The reader of incoming lines against the general parser: the same documents accepted, the
// same values (compared by their text, which shows types and key order).
#include "platform/json.h"
#include "platform/random.h"
#include "rules/bounded_json.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

// What the general parser makes of the text, as an object or nothing.
std::optional<std::string> general(std::string_view text) {
    // A refusal becomes nullopt, which can't equal a dumped text, so the comparison also catches
    // the case where just one of the two readers accepts.
    std::optional<Json> v = parse_object(text);
    if (!v) return std::nullopt;
    return v->dump();
}

// The counterpart of `general` for the message reader. Both dump with the same settings, so a
// difference in the results comes from the reading and not from the printing.
std::optional<std::string> ours(std::string_view text) {
    std::optional<Json> v = read_message_object(text);
    if (!v) return std::nullopt;
    return v->dump();
}

// Passes when both readers refuse or both give the same text, so it proves agreement and not which
// verdict is right. EXPECT lets a caller's loop go on and report each text that differs.
void expect_same(std::string_view text) {
    EXPECT_EQ(ours(text), general(text)) << "text: " << text;
}

TEST(MessageReader, AgreesWithTheGeneralParserOnEdgeCases) {
    // No verdict is listed, so a new row needs only its text. Some rows come in pairs around a
    // limit: 18446744073709551615 is the largest unsigned 64-bit integer and 18446744073709551616
    // the first beyond it, and the dump shows whether a reader kept an integer or changed to
    // floating point.
    const std::vector<std::string> cases = {
        "{}",
        " { } ",
        "{\"a\":1}",
        "\xEF\xBB\xBF{\"bom\":1}",
        "{\"a\":1,}",
        "{,}",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\" 1}",
        "{'a':1}",
        "{a:1}",
        "[]",
        "1",
        "\"x\"",
        "null",
        "",
        "{\"a\":1} x",
        "{\"a\":1}{}",
        "{\"a\":[1,2,[3,{}]]}",
        "{\"a\":[1,]}",
        "{\"a\":[,1]}",
        "{\"d\":1,\"d\":2,\"e\":3}",
        "{\"t\":true,\"f\":false,\"n\":null}",
        "{\"t\":tru}",
        "{\"t\":True}",
        "{\"n\":nul}",
        "{\"n\":null1}",
        // numbers
        "{\"n\":0}",
        "{\"n\":-0}",
        "{\"n\":-0.0}",
        "{\"n\":01}",
        "{\"n\":-}",
        "{\"n\":+1}",
        "{\"n\":1.}",
        "{\"n\":.5}",
        "{\"n\":1e}",
        "{\"n\":1e+}",
        "{\"n\":1E-2}",
        "{\"n\":1.5e3}",
        "{\"n\":0.1}",
        "{\"n\":123456789.123456789}",
        "{\"n\":1e400}",
        "{\"n\":-1e400}",
        "{\"n\":1e-400}",
        "{\"n\":18446744073709551615}",
        "{\"n\":18446744073709551616}",
        "{\"n\":-9223372036854775808}",
        "{\"n\":-9223372036854775809}",
        "{\"n\":2.5E+10}",
        "{\"n\":0x10}",
        "{\"n\":1_0}",
        "{\"n\":NaN}",
        "{\"n\":Infinity}",
        // strings and escapes
        "{\"s\":\"\"}",
        "{\"s\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"}",
        "{\"s\":\"\\x\"}",
        "{\"s\":\"\\u0041\\u00e9\\u20AC\"}",
        "{\"s\":\"\\u0000\"}",
        "{\"s\":\"\\uD83D\\uDE00\"}",
        "{\"s\":\"\\uD83D\"}",
        "{\"s\":\"\\uD83Dx\"}",
        "{\"s\":\"\\uDE00\"}",
        "{\"s\":\"\\uD83D\\u0041\"}",
        "{\"s\":\"\\u12\"}",
        "{\"s\":\"\\u12G4\"}",
        "{\"s\":\"tab\there\"}",
        "{\"s\":\"nl\nhere\"}",
        std::string("{\"s\":\"nul\0x\"}", 11),
        "{\"s\":\"unterminated}",
        "{\"s\":\"caf\xC3\xA9\"}",
        "{\"s\":\"\xE2\x82\xAC\"}",
        "{\"s\":\"\xF0\x9F\x98\x80\"}",
        "{\"s\":\"\xC0\xAF\"}",
        "{\"s\":\"\xC1\xBF\"}",
        "{\"s\":\"\xE0\x80\xAF\"}",
        "{\"s\":\"\xED\xA0\x80\"}",
        "{\"s\":\"\xF4\x90\x80\x80\"}",
        "{\"s\":\"\xF5\x80\x80\x80\"}",
        "{\"s\":\"\x80\"}",
        "{\"s\":\"\xC3\"}",
        "{\"s\":\"\xE2\x82\"}",
        "{\"s\":\"\xFF\"}",
        "{\"\xC3\xA9\":1}",
        "{\"s\":\"\x7F\"}",
        // whitespace
        "\t{\r\n\"a\" :\t[ 1 , 2 ]\n}\r\n",
        "{\"a\":1}\x0B",
        "{\f\"a\":1}",
    };
    for (const std::string& text : cases) expect_same(text);
}

// Compares the readers on one larger object, then checks the reader's result directly, since
// agreement alone would not show which value or order won.
TEST(MessageReader, LargeObjectsKeepOrderAndTheLastValueOfARepeatedKey) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) {
        // The keys run k0 to k24 and then start over at i = 25, so k0 to k14 come twice and k15 to
        // k24 once.
        text.append("\"k").append(std::to_string(i % 25)).append("\":");
        text.append(std::to_string(i)).append(",");
    }
    text += "\"end\":true}";
    expect_same(text);
    std::optional<Json> v = read_message_object(text);
    ASSERT_TRUE(v);
    // 25 distinct keys and "end" make 26 members. k3 is written at i = 3 and again at i = 28, so
    // 28 must win.
    EXPECT_EQ(v->size(), 26u);
    EXPECT_EQ((*v)["k3"], 28);
    // The second k0, at i = 25, replaces the value but must not move the key from its first place.
    // Sorted keys would put "end" in front.
    EXPECT_EQ(v->begin().key(), "k0");
}

TEST(MessageReader, DeepNestingIsRefusedWithoutRecursingWithoutBound) {
    // The outer object is level one and each bracket adds a level: nested(3) gives {"a":[[0]]}.
    // That puts the two calls below exactly at the limit and one past it.
    auto nested = [](int depth) {
        std::string text = "{\"a\":";
        for (int i = 1; i < depth; ++i) text += "[";
        text += "0";
        for (int i = 1; i < depth; ++i) text += "]";
        return text + "}";
    };
    EXPECT_TRUE(read_message_object(nested(max_message_depth)));
    EXPECT_FALSE(read_message_object(nested(max_message_depth + 1)));
    // Over a million opening brackets with none closed. A reader that recursed once per bracket
    // could exhaust the stack here instead of returning.
    EXPECT_FALSE(read_message_object(std::string(1 << 20, '[')));
}

// The bounds requests are read with: members counted per object, a repeated key refused at
// any depth, and what was read before the fault kept (a call's name, when it came first).
TEST(MessageReader, RequestLimitsRefuseLargeObjectsAndRepeatedKeys) {
    // Builds an outer object of two members, so only "pad" can reach the member limit. With
    // `repeat_last` the last key is "0" again: object(3, true) has the keys "0", "1", "0". The
    // handler name comes first, so it has been read before the fault in "pad".
    auto object = [](int members, bool repeat_last) {
        std::string text = "{\"api_handler_name\":\"floop\",\"pad\":{";
        for (int i = 0; i < members; ++i) {
            if (i > 0) text += ",";
            text.append("\"")
                .append(std::to_string(repeat_last && i == members - 1 ? 0 : i))
                .append("\":0");
        }
        return text + "}}";
    };
    struct Case {
        const char* what;
        std::string text;
        JsonRead read;
    };
    // 64 is the highest count still accepted, as the rows with 64 and 65 members show. The last
    // value turns on the refusal of repeated keys.
    const JsonLimits limits{max_json_depth, 64, true};
    const Case cases[] = {
        {"64 members", object(64, false), JsonRead::ok},
        {"65 members", object(65, false), JsonRead::too_many_members},
        {"4,100 members", object(4100, false), JsonRead::too_many_members},
        {"a key repeated in a small object", object(5, true), JsonRead::repeated_key},
        {"a key repeated in an indexed object", object(40, true), JsonRead::repeated_key},
        {"the name repeated", "{\"api_handler_name\":\"a\",\"api_handler_name\":\"b\"}",
         JsonRead::repeated_key},
        {"the same key in two objects", "{\"a\":{\"k\":1},\"b\":{\"k\":1}}", JsonRead::ok},
        {"malformed after many members", object(30, false) + "x", JsonRead::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json out;
        EXPECT_EQ(read_bounded_json(c.text, out, limits), c.read);
        // Malformed text must leave a discarded value, while a broken limit must leave the object
        // read so far. The caller can then still name the call it refuses.
        if (c.read == JsonRead::malformed) {
            EXPECT_TRUE(out.is_discarded());
        } else if (c.read != JsonRead::ok) {
            ASSERT_TRUE(out.is_object());
            EXPECT_TRUE(out.contains("api_handler_name"));
        }
        // Without the request limits the same texts read as before: the last value wins.
        Json plain;
        EXPECT_EQ(read_bounded_json(c.text, plain),
                  c.read == JsonRead::malformed ? JsonRead::malformed : JsonRead::ok);
    }
}

// Random documents, then random damage to them: both readers must agree every time.
Json random_value(Random& r, int depth) {
    // From depth 4 on only the scalar cases 0 to 5 are drawn, which ends the recursion. `range`
    // includes both ends, so 7 reaches the default branch.
    switch (r.range(0, depth > 3 ? 5 : 7)) {
        case 0: return nullptr;
        case 1: return r.range(0, 1) == 1;
        case 2: return r.range(-1000000, 1000000);
        case 3: return r.range_f(-1e6, 1e6);
        case 4: return uint64_t(r.next_u64());
        case 5: {
            static const char* pieces[] = {
                "a",    "Z", " ", "\"", "\\", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                "\x01", "/"};
            std::string s;
            for (int i = r.range(0, 6); i > 0; --i) s += pieces[r.range(0, 10)];
            return s;
        }
        case 6: {
            Json a = Json::array();
            for (int i = r.range(0, 4); i > 0; --i) a.push_back(random_value(r, depth + 1));
            return a;
        }
        default: {
            Json o = Json::object();
            // Up to four members draw from six keys, so a key may be drawn twice. The later value
            // then replaces the earlier one and the object has fewer members than the loop had
            // turns.
            for (int i = r.range(0, 4); i > 0; --i)
                o[std::string("k").append(std::to_string(r.range(0, 5)))] =
                    random_value(r, depth + 1);
            return o;
        }
    }
}

TEST(MessageReader, AgreesWithTheGeneralParserOnRandomAndDamagedDocuments) {
    // The seed flag is 0 unless set on the command line, so ordinary runs repeat the same
    // documents and a failure can be reproduced. Another flag value gives other documents.
    Random r(GTEST_FLAG_GET(random_seed) + 20261230);
    // Mostly characters that mean something in JSON, plus bytes outside ASCII, so damage tends to
    // hit the syntax or the encoding.
    const std::string noise = "{}[]\",:\\ 0123456789.eE+-tfnu\x80\xC3\xFF";
    for (int round = 0; round < 3000; ++round) {
        Json doc = Json::object();
        // Counts down, so three members are written as f3, f2, f1. A reader that sorted its keys
        // would give a different text.
        for (int i = r.range(1, 5); i > 0; --i)
            doc[std::string("f").append(std::to_string(i))] = random_value(r, 0);
        std::string text = doc.dump(r.range(0, 1) ? -1 : 1, ' ', r.range(0, 1) == 1);
        ASSERT_EQ(ours(text), general(text)) << text;
        // The damage adds up over one to three steps, and the readers are compared once after the
        // last. Each position is drawn from 0 to size - 1, so the text must not be empty when a
        // step starts.
        for (int damage = r.range(1, 3); damage > 0; --damage) {
            const size_t at = size_t(r.range(0, int64_t(text.size()) - 1));
            switch (r.range(0, 2)) {
                case 0: text[at] = noise[size_t(r.range(0, int64_t(noise.size()) - 1))]; break;
                case 1: text.erase(at, 1); break;
                default: text.insert(at, 1, noise[size_t(r.range(0, int64_t(noise.size()) - 1))]);
            }
            if (text.empty()) break;
        }
        // ASSERT ends the test at the first mismatch, so the log holds the one damaged text to
        // look into.
        ASSERT_EQ(ours(text), general(text)) << text;
    }
}

}  // namespace
}  // namespace duel
