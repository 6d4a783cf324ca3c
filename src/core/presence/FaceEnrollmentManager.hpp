#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/FaceVision.hpp"
#include "core/ports/SecretStore.hpp"
#include "core/runtime/Published.hpp"

namespace sentrel {

// A face signature: the 15 distances between the centres of the six landmark regions, taken
// pairwise in the order (0,1), (0,2), (0,3), (0,4), (0,5), (1,2), ... (4,5) and divided by the
// largest, so that the largest value is exactly 1. Nothing when the face has no landmarks, a
// region is missing or empty, or all six centres coincide.
// Pure and stateless: called on the frame queue while frames are analysed, and on the main thread.
std::optional<std::vector<float>> landmarkSignature(const FaceObservation& face);

// The face profile: the averaged signature of the enrolled user, kept in the secret store as one
// generic-password item and in memory for the frame analysis.
//
// The application's one instance is created by the composition root on the main thread, which loads
// the stored profile. Everything here runs on the main thread, except that `enrolledVector` is read
// and written only under `vectorLock`, so the camera side may copy it from anywhere.
class FaceEnrollmentManager final : public ObservableObject {
public:
    static constexpr int requiredFrames = 7;
    // A face matches the profile when its signature lies closer than this (32-bit distance).
    static constexpr float matchThreshold = 0.12f;
    static constexpr std::string_view keychainService = "com.tallowmere.sentrel";
    static constexpr std::string_view keychainAccount = "faceEmbedding";
    static constexpr std::size_t signatureLength = 15;

    static constexpr std::string_view saveFailedText =
        "Could not save the face profile. Your previous profile is unchanged. Try again.";
    static constexpr std::string_view deleteFailedText =
        "Could not delete the face profile. Try Clear again.";

    // Reads the stored profile at once, on the calling thread.
    explicit FaceEnrollmentManager(SecretStore& store);
    // Starts without a profile and reads nothing: a secret store that is slow to answer must not
    // hold up the main thread. The stored profile is read elsewhere (loadStoredSignature may run
    // on any thread) and handed over with adoptStoredProfile.
    struct LoadLater {};
    FaceEnrollmentManager(SecretStore& store, LoadLater);
    FaceEnrollmentManager(const FaceEnrollmentManager&) = delete;
    FaceEnrollmentManager& operator=(const FaceEnrollmentManager&) = delete;

    // A valid profile exists (stored and in memory).
    Published<bool> isEnrolled{false, this};
    // The last save or delete failure, for the preferences; nothing after a success.
    Published<std::optional<std::string>> profileError{std::nullopt, this};

    // When set, replaces the secret-store write (returns whether the write succeeded).
    std::function<bool(const std::vector<float>&)> saveOverride;
    // When set, replaces the secret-store delete (returns its status).
    std::function<std::int32_t()> deleteOverride;

    // A copy of the profile, taken under `vectorLock`.
    std::optional<std::vector<float>> enrolledVectorCopy() const;

    // Builds the profile from faces collected by an enrollment: the element-wise mean of the
    // signatures of the faces that have one, when at least `requiredFrames` do, then saves it.
    bool enroll(const std::vector<FaceObservation>& observations);
    // Stores a profile of exactly 15 finite values and makes it the one in use.
    bool saveSignature(const std::vector<float>& signature);
    // Update-then-add of the stored item; true when it now holds the new bytes.
    bool writeSignatureToKeychain(const std::vector<float>& signature);
    // The stored profile, when the item holds exactly 15 finite little-endian floats. Only reads
    // the store, so it may run on any thread.
    std::optional<std::vector<float>> loadStoredSignature();
    static std::optional<std::vector<float>> readStoredSignature(SecretStore& store);
    // Makes a profile read from the store the one in use (none: no profile), unless a save or a
    // clear has run since the manager was made: those are newer. Main thread.
    void adoptStoredProfile(std::optional<std::vector<float>> stored);
    // Removes the profile; an item that does not exist counts as removed.
    bool clearProfile();
    std::int32_t deleteSignatureFromKeychain();

    // The stored bytes as values: four little-endian bytes per value; a trailing remainder of
    // fewer than four bytes is ignored.
    static std::vector<float> floats(const Bytes& fromSignatureBytes);
    static Bytes signatureBytes(const std::vector<float>& signature);

private:
    SecretStore& store_;
    mutable std::mutex vectorLock;
    std::optional<std::vector<float>> enrolledVector;  // guarded by vectorLock
    bool changedSinceStart_ = false;
};

}  // namespace sentrel
