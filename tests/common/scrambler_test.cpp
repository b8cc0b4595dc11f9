#include "common/scrambler.h"

#include <gtest/gtest.h>

#include <string>

#include "common/build_settings.h"
#include "common/cp1252.h"

namespace zelvo {
namespace {

const std::string kKey = build::kScrambleKey;

// Key letter for 1-based key position p.
int keyAt(int position) {
    return static_cast<unsigned char>(kKey[position - 1]);
}

// Printable ASCII text of the given length, not periodic with the key.
std::string asciiPassword(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(' ' + (i * 7 + 3) % 95);
    return text;
}

TEST(Scrambler, EmptyTextGivesEmptyText) {
    EXPECT_EQ(CifraSenha(""), "");
    EXPECT_EQ(DecifraSenha(""), "");
}

TEST(Scrambler, LongPasswordUsesKeyPositionsOneToFiftyThenTwoToFifty) {
    const std::string plain = asciiPassword(120);
    const std::string scrambled = CifraSenha(plain);
    ASSERT_EQ(scrambled.size(), 120u);

    // Characters 1..50 use positions 1..50, 51..99 use 2..50, 100..120 use 2..22.
    for (int i = 1; i <= 120; ++i) {
        const int position = i <= 50 ? i : i <= 99 ? i - 49 : i - 98;
        const int expected = (static_cast<unsigned char>(plain[i - 1]) + keyAt(position)) % 256;
        EXPECT_EQ(static_cast<unsigned char>(scrambled[i - 1]), expected) << "character " << i;
    }
    EXPECT_EQ(DecifraSenha(scrambled), plain);
}

TEST(Scrambler, SumAbove255WrapsAndComesBack) {
    // A key letter 'a' (97) against 233 gives 74; 74 against 'a' gives 233 again. Find a key
    // position holding 'a' when the build key has one, else check the formula on the first
    // letter.
    const std::size_t a = kKey.find('a');
    const std::size_t index = a == std::string::npos ? 0 : a;  // character index == key index
    const int key = static_cast<unsigned char>(kKey[index]);
    std::string plain(index + 1, 'x');
    plain[index] = static_cast<char>(233);
    const std::string scrambled = CifraSenha(plain);
    EXPECT_EQ(static_cast<unsigned char>(scrambled[index]), (233 + key) - 256);
    if (key == 97) {
        EXPECT_EQ(static_cast<unsigned char>(scrambled[index]), 74);
    }
    EXPECT_EQ(DecifraSenha(scrambled), plain);
}

TEST(Scrambler, EveryByteComesBackAtEveryKeyPosition) {
    // 256 bytes twice over cover every byte value against many key positions, 0x80-0x9F (the
    // euro sign and friends) included.
    std::string plain;
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < 256; ++b) plain += static_cast<char>((b * 37 + round) % 256);
    }
    EXPECT_EQ(DecifraSenha(CifraSenha(plain)), plain);
}

TEST(Scrambler, EuroSignRoundTripKeepsStoredBytes) {
    const std::string plain = utf8ToCp1252("pre\u00e7o\u20ac2024");
    const std::string scrambled = CifraSenha(plain);
    // Stored bytes are exactly code + key letter modulo 256, key positions 1, 2, 3, ...
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const int expected =
            (static_cast<unsigned char>(plain[i]) + keyAt(static_cast<int>(i) + 1)) % 256;
        EXPECT_EQ(static_cast<unsigned char>(scrambled[i]), expected) << "character " << i + 1;
    }
    const std::string back = DecifraSenha(scrambled);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(cp1252ToUtf8(back), "pre\u00e7o\u20ac2024");
}

}  // namespace
}  // namespace zelvo
