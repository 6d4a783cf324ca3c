#pragma once

#include <dlib/image_processing/full_object_detection.h>
#include <dlib/image_processing/shape_predictor.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace sentrel::linux_platform {

// The 68-point landmark model without the weight of its file form: the model's hundred and
// twenty thousand leaf vectors (nearly all of its size) are held in one block per cascade instead
// of one allocation each, and the trees' splits in a third of the room. The values and the walk
// down the trees are the model's own, so it places every point where the file's form does; it is
// read one tree at a time, so reading never holds the model twice.
class CompactLandmarkModel {
public:
    // Reads a model file, one tree at a time; throws on a damaged or foreign file.
    static CompactLandmarkModel read(const std::string& path);
    static CompactLandmarkModel read(std::istream& in);

    unsigned long partCount() const { return static_cast<unsigned long>(initialShape_.size() / 2); }

    // The landmarks of the face in `box` of a grey image.
    dlib::full_object_detection operator()(const dlib::array2d<unsigned char>& grey,
                                           const dlib::rectangle& box) const;

private:
    struct Split {
        std::uint16_t first;
        std::uint16_t second;
        float threshold;
    };
    struct Tree {
        std::uint32_t firstSplit;
        std::uint32_t splitCount;
        std::uint32_t firstLeaf;  // in leaves of the cascade, each `initialShape_.size()` long
    };
    struct Cascade {
        std::vector<Split> splits;
        std::vector<Tree> trees;
        std::vector<float> leaves;
        std::vector<unsigned long> anchors;
        std::vector<dlib::vector<float, 2>> deltas;
    };

    void addTree(Cascade& cascade, const dlib::impl::regression_tree& tree) const;

    dlib::matrix<float, 0, 1> initialShape_;
    std::vector<Cascade> cascades_;
};

}  // namespace sentrel::linux_platform
