/*
 * Checks how protobuf wire data is written and read back, by comparing raw bytes. Numbers and
 * fields go into a ProtoWriter that collects bytes, and a ProtoReader walks over such bytes, one
 * nextField call per field, until it returns no field or throws a ProtoWireError. The reader keeps
 * its position between calls, so fields come out in their order in the data. Payloads are views
 * into the caller's bytes, which must outlive them.
 */
#include "PTSLKit/wire/ProtoReader.hpp"
#include "PTSLKit/wire/ProtoWireError.hpp"
#include "PTSLKit/wire/ProtoWriter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace PTSLKit;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes varint(std::uint64_t value) {
    ProtoWriter writer;
    writer.writeVarint(value);
    return writer.bytes();
}

// Reads field after field until the reader throws, and hands back that error.
ProtoWireError readAllExpectingError(const Bytes& data) {
    ProtoReader reader(data);
    try {
        while (reader.nextField()) {
        }
    } catch (const ProtoWireError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    // Only satisfies the return type; the failure recorded above stands even for a case that
    // expects truncated.
    return ProtoWireError::truncated();
}

} // namespace

TEST(ProtoWriter, VarintsAreBase128LowGroupFirst) {
    const Bytes nineFF(9, 0xFF);
    Bytes largest = nineFF;
    largest.push_back(0x01);
    struct Case {
        const char* name;
        std::uint64_t value;
        Bytes bytes;
    };
    // 300 is 2 * 128 + 44: the low group 44 goes first with the continuation bit, 0x2C + 0x80 =
    // 0xAC, then 0x02. All 64 bits set need nine full groups, 63 bits, and a tenth byte holding 1.
    const Case cases[] = {
        {"zero", 0, {0x00}},
        {"127", 127, {0x7F}},
        {"128", 128, {0x80, 0x01}},
        {"300", 300, {0xAC, 0x02}},
        {"largest unsigned", std::numeric_limits<std::uint64_t>::max(), largest},
        {"signed -1", static_cast<std::uint64_t>(std::int64_t{-1}), largest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(varint(c.value), c.bytes);
        ProtoReader reader(c.bytes);
        EXPECT_EQ(reader.readVarint(), c.value);
        EXPECT_TRUE(reader.isAtEnd());
    }
}

TEST(ProtoWriter, ZeroAndEmptyFieldsWriteNothing) {
    ProtoWriter writer;
    writer.writeVarintField(3, 0);
    writer.writeString(1, "");
    writer.writeBytes(2, {});
    EXPECT_TRUE(writer.bytes().empty());

    writer.writeVarintField(2, 55);
    writer.writeString(4, "abc");
    const Bytes payload{1, 2};
    writer.writeBytes(9, payload);
    // Each key is number * 8 + wire type: 2 * 8 + 0 = 0x10, 4 * 8 + 2 = 0x22, 9 * 8 + 2 = 0x4A. A
    // length byte follows the last two.
    EXPECT_EQ(writer.bytes(), (Bytes{0x10, 0x37, 0x22, 0x03, 'a', 'b', 'c', 0x4A, 0x02, 1, 2}));
}

TEST(ProtoReader, ReadsEveryWireTypeWithViewsIntoTheData) {
    const Bytes data{0x08, 0x96, 0x01,                     // 1: varint 150
                     0x11, 1,    2,    3,   4, 5, 6, 7, 8, // 2: fixed64
                     0x1A, 0x02, 'h',  'i',                // 3: length-delimited
                     0x25, 9,    8,    7,   6,             // 4: fixed32
                     0x00, 0x00};                          // 0: varint 0
    ProtoReader reader(data);
    auto f1 = reader.nextField();
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->number, 1);
    EXPECT_EQ(f1->wireType, 0);
    EXPECT_EQ(f1->varint, 150u);
    EXPECT_TRUE(f1->bytes.empty());
    auto f2 = reader.nextField();
    ASSERT_TRUE(f2);
    EXPECT_EQ(f2->wireType, 1);
    // The three bytes of field 1 and the key 0x11 come first, so an uncopied payload starts at
    // offset 4.
    EXPECT_EQ(f2->bytes.data(), data.data() + 4);
    EXPECT_EQ(f2->bytes.size(), 8u);
    auto f3 = reader.nextField();
    ASSERT_TRUE(f3);
    EXPECT_EQ(f3->number, 3);
    EXPECT_EQ(f3->string(), "hi");
    EXPECT_EQ(f3->varint, 0u);
    auto f4 = reader.nextField();
    ASSERT_TRUE(f4);
    EXPECT_EQ(f4->wireType, 5);
    EXPECT_EQ(f4->bytes.size(), 4u);
    auto f0 = reader.nextField();
    ASSERT_TRUE(f0);
    EXPECT_EQ(f0->number, 0);
    EXPECT_EQ(f0->wireType, 0);
    EXPECT_EQ(f0->varint, 0u);
    EXPECT_FALSE(reader.nextField());
    EXPECT_TRUE(reader.isAtEnd());

    ProtoReader empty(Bytes{});
    EXPECT_FALSE(empty.nextField());
}

// Nine groups fill bits 0 to 62, so only the lowest bit of 0x7F has room; the other six are
// dropped without an error.
TEST(ProtoReader, TenthVarintByteCarriesOnlyBit63) {
    Bytes data(9, 0xFF);
    data.push_back(0x7F);
    ProtoReader reader(data);
    EXPECT_EQ(reader.readVarint(), std::numeric_limits<std::uint64_t>::max());
}

TEST(ProtoReader, MalformedDataFailsWithItsReason) {
    Bytes nineFFThen80(9, 0xFF);
    nineFFThen80.push_back(0x80);
    Bytes hugeLength{0x0A};
    // The single set bit is bit 63. Such a length must count as past the end and not wrap to a
    // negative number.
    const Bytes length2pow63{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    hugeLength.insert(hugeLength.end(), length2pow63.begin(), length2pow63.end());
    hugeLength.push_back('x');
    Bytes nineFFKey(9, 0xFF); // a key varint cut short

    struct Case {
        const char* name;
        Bytes data;
        ProtoWireError error;
    };
    // Nine continued bytes and then the end are truncated; a tenth byte that still continues is
    // badVarint.
    const Case cases[] = {
        {"group start", {0x0B}, ProtoWireError::badWireType(3)},
        {"group end", {0x0C}, ProtoWireError::badWireType(4)},
        {"wire type 6", {0x0E}, ProtoWireError::badWireType(6)},
        {"wire type 7", {0x0F}, ProtoWireError::badWireType(7)},
        {"length past the end", {0x0A, 0x05, 0x61, 0x62}, ProtoWireError::truncated()},
        {"varint cut short", {0x80}, ProtoWireError::truncated()},
        {"key cut short", nineFFKey, ProtoWireError::truncated()},
        {"fixed64 short", {0x09, 1, 2, 3}, ProtoWireError::truncated()},
        {"fixed32 short", {0x0D, 1, 2, 3}, ProtoWireError::truncated()},
        {"value varint missing", {0x08}, ProtoWireError::truncated()},
        {"tenth varint byte continues", nineFFThen80, ProtoWireError::badVarint()},
        {"length of 2^63", hugeLength, ProtoWireError::truncated()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAllExpectingError(c.data), c.error);
    }
    EXPECT_EQ(ProtoWireError::badWireType(3).wireType(), 3);
}

TEST(ProtoField, InvalidUTF8BecomesReplacementCharacters) {
    const Bytes data{0x12, 0x03, 'a', 0xFF, 'b'};
    ProtoReader reader(data);
    // The literal is split because b is a hex digit and would be read as part of the escape \xBD.
    EXPECT_EQ(reader.nextField()->string(), "a\xEF\xBF\xBD"
                                            "b");
}
