#include "platform/linux/vision/CompactLandmarkModel.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace sentrel::linux_platform {

namespace {

[[noreturn]] void damaged(const char* what) {
    throw dlib::serialization_error(std::string("the landmark model is damaged: ") + what);
}

bool isPowerOfTwo(std::size_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

}  // namespace

CompactLandmarkModel CompactLandmarkModel::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw dlib::serialization_error("the landmark model cannot be read: " + path);
    return read(in);
}

CompactLandmarkModel CompactLandmarkModel::read(std::istream& in) {
    CompactLandmarkModel model;
    int version = 0;
    dlib::deserialize(version, in);
    if (version != 1)
        damaged("unknown version");
    dlib::deserialize(model.initialShape_, in);
    if (model.initialShape_.size() == 0 || model.initialShape_.size() % 2 != 0)
        damaged("no shape");

    // The forests, as the file lists them, without ever holding more than one tree in the file's
    // own form.
    unsigned long cascadeCount = 0;
    dlib::deserialize(cascadeCount, in);
    if (cascadeCount == 0 || cascadeCount > 1000)
        damaged("cascade count");
    model.cascades_.resize(cascadeCount);
    for (Cascade& cascade : model.cascades_) {
        unsigned long treeCount = 0;
        dlib::deserialize(treeCount, in);
        if (treeCount > 100000)
            damaged("tree count");
        cascade.trees.reserve(treeCount);
        dlib::impl::regression_tree tree;
        for (unsigned long t = 0; t < treeCount; ++t) {
            deserialize(tree, in);  // the tree's own reader, found through its type
            if (t == 0) {
                // The trees of a cascade are alike: the first one sizes the blocks.
                cascade.splits.reserve(treeCount * tree.splits.size());
                cascade.leaves.reserve(treeCount * tree.leaf_values.size() *
                                       static_cast<std::size_t>(model.initialShape_.size()));
            }
            model.addTree(cascade, tree);
        }
        cascade.splits.shrink_to_fit();
        cascade.leaves.shrink_to_fit();
    }

    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    dlib::deserialize(anchors, in);
    dlib::deserialize(deltas, in);
    if (anchors.size() != cascadeCount || deltas.size() != cascadeCount)
        damaged("feature pixels");
    for (std::size_t c = 0; c < cascadeCount; ++c) {
        Cascade& cascade = model.cascades_[c];
        if (anchors[c].size() != deltas[c].size())
            damaged("feature pixels");
        for (unsigned long anchor : anchors[c]) {
            if (anchor >= model.partCount())
                damaged("feature anchor");
        }
        for (const Split& split : cascade.splits) {
            if (split.first >= deltas[c].size() || split.second >= deltas[c].size())
                damaged("split feature");
        }
        cascade.anchors = std::move(anchors[c]);
        cascade.deltas = std::move(deltas[c]);
    }
    return model;
}

void CompactLandmarkModel::addTree(Cascade& cascade,
                                   const dlib::impl::regression_tree& tree) const {
    const std::size_t width = static_cast<std::size_t>(initialShape_.size());
    if (!isPowerOfTwo(tree.leaf_values.size()) || tree.leaf_values.size() != tree.splits.size() + 1)
        damaged("tree shape");

    Tree compact{};
    compact.firstSplit = static_cast<std::uint32_t>(cascade.splits.size());
    compact.splitCount = static_cast<std::uint32_t>(tree.splits.size());
    compact.firstLeaf = static_cast<std::uint32_t>(cascade.leaves.size() / width);
    for (const auto& split : tree.splits) {
        if (split.idx1 > std::numeric_limits<std::uint16_t>::max() ||
            split.idx2 > std::numeric_limits<std::uint16_t>::max())
            damaged("split feature");
        cascade.splits.push_back(Split{static_cast<std::uint16_t>(split.idx1),
                                       static_cast<std::uint16_t>(split.idx2), split.thresh});
    }

    for (const auto& leaf : tree.leaf_values) {
        if (static_cast<std::size_t>(leaf.size()) != width)
            damaged("leaf size");
        cascade.leaves.insert(cascade.leaves.end(), leaf.begin(), leaf.end());
    }
    cascade.trees.push_back(compact);
}

dlib::full_object_detection CompactLandmarkModel::operator()(
    const dlib::array2d<unsigned char>& grey, const dlib::rectangle& box) const {
    const std::size_t width = static_cast<std::size_t>(initialShape_.size());
    dlib::matrix<float, 0, 1> shape = initialShape_;
    std::vector<float> features;
    for (const Cascade& cascade : cascades_) {
        dlib::impl::extract_feature_pixel_values(grey, box, shape, initialShape_, cascade.anchors,
                                                 cascade.deltas, features);
        for (const Tree& tree : cascade.trees) {
            // Down the tree: left where the two pixels differ by more than the threshold.
            const Split* splits = cascade.splits.data() + tree.firstSplit;
            std::uint32_t node = 0;
            while (node < tree.splitCount) {
                const Split& split = splits[node];
                node = features[split.first] - features[split.second] > split.threshold
                           ? 2 * node + 1
                           : 2 * node + 2;
            }
            const float* leaf =
                cascade.leaves.data() + (tree.firstLeaf + node - tree.splitCount) * width;
            for (std::size_t k = 0; k < width; ++k)
                shape(static_cast<long>(k)) += leaf[k];
        }
    }

    const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(box);
    std::vector<dlib::point> parts(width / 2);
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i] = toImage(dlib::impl::location(shape, static_cast<unsigned long>(i)));
    return dlib::full_object_detection(box, parts);
}

}  // namespace sentrel::linux_platform
