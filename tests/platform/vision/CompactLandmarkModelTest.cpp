#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/vision/CompactLandmarkModel.hpp"
#include "platform/linux/vision/DlibFaceVision.hpp"
#include "platform/vision/PhotoFrame.hpp"

namespace sentrel::linux_platform {
namespace {

dlib::array2d<unsigned char> greyOf(const Frame& frame) {
    dlib::array2d<unsigned char> grey(frame.height, frame.width);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* px =
            frame.pixels->data() + static_cast<std::size_t>(y) * frame.bytesPerRow;
        for (int x = 0; x < frame.width; ++x, px += 4)
            grey[y][x] =
                static_cast<unsigned char>((px[0] * 29 + px[1] * 150 + px[2] * 77 + 128) >> 8);
    }
    return grey;
}

// The compact model places every point exactly where the model file's own reader does, on every
// face of the photographs, at the sizes a camera sees them.
TEST(CompactLandmarkModelTest, PlacesThePointsAsTheModelFileDoes) {
    const std::string path = DlibFaceVision::defaultLandmarkModelPath;
    dlib::shape_predictor reference;
    dlib::deserialize(path) >> reference;
    const CompactLandmarkModel compact = CompactLandmarkModel::read(path);
    ASSERT_EQ(compact.partCount(), 68u);

    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    int faces = 0;
    for (const std::string& photo :
         {test::graceHopperPhoto, test::astronautPhoto, test::footballerPhoto}) {
        for (double fill : {1.0, 0.6, 0.35}) {
            const auto frame = test::photoFrame(photo, fill);
            if (!frame)
                continue;
            const auto grey = greyOf(*frame);
            for (const dlib::rectangle& box : detector(grey)) {
                ++faces;
                const auto expected = reference(grey, box);
                const auto actual = compact(grey, box);
                ASSERT_EQ(actual.num_parts(), expected.num_parts());
                EXPECT_EQ(actual.get_rect(), expected.get_rect());
                for (unsigned long i = 0; i < expected.num_parts(); ++i)
                    EXPECT_EQ(actual.part(i), expected.part(i)) << photo << " at " << fill;
            }
        }
    }
    ASSERT_GE(faces, 4) << "the photographs are not installed (scripts/deps/face.txt)";
}

// A damaged model file is refused, never read past its end or trusted with an index.
TEST(CompactLandmarkModelTest, RefusesDamagedFiles) {
    std::ifstream file(DlibFaceVision::defaultLandmarkModelPath, std::ios::binary);
    ASSERT_TRUE(file);
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));

    const std::string cases[] = {
        "",                    // empty
        "not a model at all",  // foreign
        head,                  // cut off after its first trees
        head.substr(0, 40),    // cut off in its shape
    };
    for (const std::string& bytes : cases) {
        std::istringstream in(bytes);
        EXPECT_THROW(CompactLandmarkModel::read(in), dlib::serialization_error) << bytes.size();
    }
    EXPECT_THROW(CompactLandmarkModel::read("/nonexistent/model.dat"), dlib::serialization_error);

    // A well-formed file whose tree compares a feature pixel the cascade does not have.
    dlib::matrix<float, 0, 1> shape(4);
    shape = 0.2f, 0.2f, 0.8f, 0.8f;
    dlib::impl::regression_tree tree;
    tree.splits = {dlib::impl::split_feature{7, 0, 0.0f}};
    tree.leaf_values.assign(2, dlib::zeros_matrix<float>(4, 1));
    const std::vector<std::vector<dlib::vector<float, 2>>> pixels = {
        {dlib::vector<float, 2>(0.3f, 0.3f), dlib::vector<float, 2>(0.7f, 0.7f)}};
    const dlib::shape_predictor outOfRange(shape, {{tree}}, pixels);
    std::ostringstream bytes;
    dlib::serialize(outOfRange, bytes);
    std::istringstream in(bytes.str());
    EXPECT_THROW(CompactLandmarkModel::read(in), dlib::serialization_error);
}

}  // namespace
}  // namespace sentrel::linux_platform
