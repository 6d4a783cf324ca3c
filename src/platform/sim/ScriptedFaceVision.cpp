#include "platform/sim/ScriptedFaceVision.hpp"

namespace sentrel::sim {

FaceObservation faceWithRegionCentres(const std::vector<NormalizedPoint>& centres, double spread) {
    FaceObservation face;
    face.boundingBox = NormalizedRect{0.25, 0.25, 0.5, 0.5};
    FaceLandmarks landmarks;
    for (std::size_t i = 0; i < faceRegionCount && i < centres.size(); ++i) {
        const auto c = centres[i];
        if (spread == 0.0) {
            landmarks.regions[i] = std::vector<NormalizedPoint>{c};
        } else {
            landmarks.regions[i] = std::vector<NormalizedPoint>{{c.x - spread, c.y - spread},
                                                                {c.x + spread, c.y + spread}};
        }
    }
    face.landmarks = std::move(landmarks);
    return face;
}

}  // namespace sentrel::sim
