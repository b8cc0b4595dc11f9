#include "common/cp1252.h"

#include <gtest/gtest.h>

#include <string>

#include "common/error.h"

namespace zelvo {
namespace {

TEST(Cp1252, HighControlRangeMapsToItsCharacters) {
    struct Case {
        unsigned char byte;
        char32_t character;
    };
    const Case cases[] = {
        {0x80, 0x20AC},
        {0x82, 0x201A},
        {0x83, 0x0192},
        {0x85, 0x2026},
        {0x8A, 0x0160},
        {0x8C, 0x0152},
        {0x8E, 0x017D},
        {0x91, 0x2018},
        {0x93, 0x201C},
        {0x96, 0x2013},
        {0x97, 0x2014},
        {0x99, 0x2122},
        {0x9C, 0x0153},
        {0x9F, 0x0178},
        // The five bytes the code page leaves undefined keep their C1 control numbers.
        {0x81, 0x0081},
        {0x8D, 0x008D},
        {0x8F, 0x008F},
        {0x90, 0x0090},
        {0x9D, 0x009D},
        // Outside 0x80-0x9F the byte is the character.
        {0x00, 0x0000},
        {0x41, 0x0041},
        {0xA0, 0x00A0},
        {0xE7, 0x00E7},
        {0xFF, 0x00FF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1252ToUnicode(c.byte), c.character) << std::hex << int(c.byte);
        EXPECT_EQ(unicodeToCp1252(c.character), c.byte) << std::hex << int(c.byte);
    }
}

TEST(Cp1252, EveryByteSurvivesUtf8AndBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = cp1252ToUtf8(all);
    EXPECT_EQ(utf8ToCp1252(utf8), all);
    // 128 one-byte, 96 two-byte (0xA0-0xFF) and the 0x80-0x9F row: 27 three-byte (U+2xxx ...)
    // or two-byte characters; spot-check the accented letters used in the program's captions.
    EXPECT_EQ(cp1252ToUtf8("Importa\xE7\xE3o"), "Importa\u00e7\u00e3o");
    EXPECT_EQ(cp1252ToUtf8("S\xE1"
                           "b"),
              "S\u00e1b");
    EXPECT_EQ(cp1252ToUtf8("\x80"), "\u20ac");
}

TEST(Cp1252, RefusesWhatItCannotStore) {
    struct Case {
        const char* utf8;
        const char* inMessage;
    };
    const Case cases[] = {
        {"abc\u4e2d", "U+4E2D"},                  // a character outside the code page
        {"\u0100", "U+0100"},                     // just above Latin-1
        {"ok\xC3", "not valid UTF-8"},            // cut-short sequence
        {"\xC0\xAF", "not valid UTF-8"},          // overlong form
        {"\xED\xA0\x80", "not valid UTF-8"},      // surrogate
        {"\x80", "not valid UTF-8"},              // a lone continuation byte
        {"\xF4\x90\x80\x80", "not valid UTF-8"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tryUtf8ToCp1252(c.utf8), std::nullopt) << c.inMessage;
        try {
            utf8ToCp1252(c.utf8);
            ADD_FAILURE() << "no error for " << c.inMessage;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
        }
    }
}

TEST(Cp1252, FourByteSequenceDecodesBeforeBeingRefused) {
    // A valid emoji is refused as a character, not as broken UTF-8.
    try {
        utf8ToCp1252("\xF0\x9F\x98\x80");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("U+1F600"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zelvo
