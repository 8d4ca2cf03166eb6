// Tile blobs in the other byte order: header and array conversion, the read and write orders,
// and refusals that leave the blob untouched.
#include <gtest/gtest.h>
#include "engine/navigation/mesh/NavMeshSwapEndian.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshswapendiantests
{
using namespace navmeshtestsupport;

std::vector<unsigned char> BakedBlob()
{
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 8, 8, 0);
    geometry.AddBox(3, 0, 3, 5, 1.5f, 5);
    navbake::Tile tile;
    EXPECT_TRUE(navbake::BakeTile(geometry, BakeConfig(), 0, 0, tile));
    return tile.blob;
}

TEST(NavMeshSwapEndian, HeaderConvertsBothWaysAndArraysOnlyFromThisOrder)
{
    const std::vector<unsigned char> original = BakedBlob();
    std::vector<unsigned char> blob = original;
    ASSERT_TRUE(NavMeshHeaderSwapEndian(blob.data(), blob.size()));
    EXPECT_EQ('D', blob[0]);
    EXPECT_EQ('N', blob[1]);
    EXPECT_EQ('A', blob[2]);
    EXPECT_EQ('V', blob[3]);
    // The arrays refuse a header of the other order and change nothing.
    std::vector<unsigned char> copy = blob;
    EXPECT_FALSE(NavMeshDataSwapEndian(blob.data(), blob.size()));
    EXPECT_EQ(copy, blob);
    ASSERT_TRUE(NavMeshHeaderSwapEndian(blob.data(), blob.size()));
    EXPECT_EQ(original, blob);

    // A wrong version or magic is refused by both.
    HeaderOf(blob).version = 15;
    EXPECT_FALSE(NavMeshHeaderSwapEndian(blob.data(), blob.size()));
    EXPECT_FALSE(NavMeshDataSwapEndian(blob.data(), blob.size()));
    EXPECT_FALSE(NavMeshHeaderSwapEndian(blob.data(), 71));
}

TEST(NavMeshSwapEndian, WrongSizesLeaveTheBlobUntouched)
{
    const std::vector<unsigned char> original = BakedBlob();
    for (int delta : {1, -1})
    {
        SCOPED_TRACE(delta);
        std::vector<unsigned char> blob = original;
        blob.resize(blob.size() + delta);
        const std::vector<unsigned char> before = blob;
        EXPECT_FALSE(NavMeshDataSwapEndian(blob.data(), blob.size()));
        EXPECT_FALSE(NavMeshTileDataToOtherByteOrder(blob.data(), blob.size()));
        EXPECT_EQ(before, blob);
    }
    // A foreign blob whose counts do not fit its size is handed back as it came.
    std::vector<unsigned char> foreign = original;
    ASSERT_TRUE(NavMeshTileDataToOtherByteOrder(foreign.data(), foreign.size()));
    foreign.push_back(0);
    const std::vector<unsigned char> before = foreign;
    EXPECT_FALSE(NavMeshTileDataFromOtherByteOrder(foreign.data(), foreign.size()));
    EXPECT_EQ(before, foreign);
}

TEST(NavMeshSwapEndian, ForeignBlobRoundTripsAndLoadsAfterReading)
{
    const std::vector<unsigned char> original = BakedBlob();
    std::vector<unsigned char> blob = original;
    ASSERT_TRUE(NavMeshTileDataToOtherByteOrder(blob.data(), blob.size()));
    EXPECT_NE(original, blob);
    // Field by field: a polygon's flags word reversed, its vertex count byte left alone.
    const size_t polyOffset = kNavMeshHeaderSize + 12 * size_t(HeaderOf(const_cast<std::vector<unsigned char>&>(original)).vertCount);
    EXPECT_EQ(original[polyOffset + 24], blob[polyOffset + 27]);
    EXPECT_EQ(original[polyOffset + 28], blob[polyOffset + 28]);
    EXPECT_EQ(original[polyOffset + 0], blob[polyOffset + 1]);

    NavMesh mesh;
    EXPECT_EQ(kNavFailure | kNavWrongMagic, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, nullptr));
    ASSERT_TRUE(NavMeshTileDataFromOtherByteOrder(blob.data(), blob.size()));
    EXPECT_EQ(original, blob);
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &base));
    EXPECT_GT(mesh.GetTileAt(DecodeTileIndex(base)).header->polyCount, 1);
}
} // namespace navmeshswapendiantests
