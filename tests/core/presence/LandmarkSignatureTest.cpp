/*
 * Checks landmarkSignature, which turns a face's six region centres into 15 pairwise distances
 * scaled so that the largest is 1, and gives nothing for a face that cannot be measured. Also
 * checks signatureDistance and signatureMatchesProfile, which match only signatures of equal
 * length strictly within 0.12.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FaceTestSupport.hpp"

namespace sentrel {
namespace {

using test::faceA;

// Six centres give 6 × 5 / 2 = 15 pairs.
TEST(LandmarkSignatureTest, FifteenPairDistancesOfRegionCentresScaledToTheLargest) {
    // Region centres are means of their points: each region gets points around its centre.
    const std::vector<NormalizedPoint> centres = {{0.70, 0.62}, {0.30, 0.62}, {0.70, 0.75},
                                                  {0.30, 0.75}, {0.50, 0.45}, {0.50, 0.25}};
    FaceObservation face = sim::faceWithRegionCentres(centres);
    // The nose points are replaced by others with the same mean, so the expected values still hold
    // only if a centre is the mean of its points.
    face.landmarks->region(FaceRegion::nose) =
        std::vector<NormalizedPoint>{{0.40, 0.40}, {0.60, 0.40}, {0.50, 0.55}};  // mean (0.5, 0.45)

    auto signature = landmarkSignature(face);
    ASSERT_TRUE(signature);
    ASSERT_EQ(signature->size(), 15u);

    // The pairs are listed in i < j order, the order the signature is compared in below.
    std::vector<double> expected;
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = i + 1; j < 6; ++j)
            expected.push_back(
                std::hypot(centres[i].x - centres[j].x, centres[i].y - centres[j].y));
    }
    // Here the largest pair is about 0.539, for example between (0.70, 0.75) and (0.50, 0.25) with
    // dx 0.2 and dy 0.5.
    const double largest = *std::max_element(expected.begin(), expected.end());
    for (std::size_t k = 0; k < 15; ++k)
        EXPECT_NEAR((*signature)[k], expected[k] / largest, 1e-6) << "pair " << k;
    EXPECT_EQ(*std::max_element(signature->begin(), signature->end()), 1.0f);
}

TEST(LandmarkSignatureTest, FacesThatCannotBeMeasuredHaveNoSignature) {
    // With six equal centres every pair distance is zero, so there is no largest distance to scale
    // by.
    const NormalizedPoint same{0.5, 0.5};
    FaceObservation emptyNose = faceA();
    emptyNose.landmarks->region(FaceRegion::nose) = std::vector<NormalizedPoint>{};

    const std::vector<std::pair<std::string, FaceObservation>> cases = {
        {"no landmarks", test::withoutLandmarks(faceA())},
        {"nose region missing", test::withoutRegion(faceA(), FaceRegion::nose)},
        {"outer lips missing", test::withoutRegion(faceA(), FaceRegion::outerLips)},
        {"nose region without points", emptyNose},
        {"all six centres coincide",
         sim::faceWithRegionCentres({same, same, same, same, same, same})},
    };
    for (const auto& [name, face] : cases)
        EXPECT_FALSE(landmarkSignature(face)) << name;
}

TEST(SignatureMatchTest, MatchesOnlyStrictlyInsideThresholdAndWithEqualLength) {
    const std::vector<float> profile(15, 0.0f);
    // Puts `offset` in one slot of an otherwise all-zero vector, so its distance to the all-zero
    // profile is the offset itself, as asserted for 0.12.
    auto at = [](float offset) {
        std::vector<float> signature(15, 0.0f);
        signature[3] = offset;
        return signature;
    };
    ASSERT_EQ(signatureDistance(profile, at(0.12f)), 0.12f);
    EXPECT_FALSE(signatureMatchesProfile(at(0.12f), profile));
    // One ulp below 0.12 already matches, so the threshold is strict.
    EXPECT_TRUE(signatureMatchesProfile(at(std::nextafter(0.12f, 0.0f)), profile));
    EXPECT_TRUE(signatureMatchesProfile(profile, profile));
    EXPECT_FALSE(signatureMatchesProfile(std::nullopt, profile));

    // A signature of another length never matches, however close its shared values are.
    for (std::size_t length : {0u, 14u, 16u})
        EXPECT_FALSE(signatureMatchesProfile(std::vector<float>(length, 0.0f), profile)) << length;
}

}  // namespace
}  // namespace sentrel
