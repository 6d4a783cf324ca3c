#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/FaceVision.hpp"
#include "core/ports/SecretStore.hpp"
#include "core/runtime/Executor.hpp"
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
// The application's one instance is made by the composition root on the main thread with
// queues: every call to the secret store then runs on a queue of its own, because a store that
// owns its name but never answers, or a keyring that waits to be unlocked, must hold up neither
// the status icon, nor departures, nor quitting. The stored profile is read at once; when no
// answer has come after readPatienceSeconds the manager says so (profileStatus) and keeps
// waiting, and adopts the profile the moment it comes; a read that fails is tried again later.
// A save or a clear shows its activity meanwhile, and is reported failed when no answer came
// within writeDeadlineSeconds; an answer that comes later still counts.
// Made without queues (tests, tools), it calls the store on the calling thread and waits.
//
// Everything here runs on the main thread, except that `enrolledVector` is read and written only
// under `vectorLock`, so the camera side may copy it from anywhere.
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
    static constexpr std::string_view notReadYetText =
        "Face profile not read yet: the keyring is locked";
    static constexpr std::string_view savingText = "Saving the face profile…";
    static constexpr std::string_view clearingText = "Clearing the face profile…";

    static constexpr double readPatienceSeconds = 10.0;
    // A failed read is tried again after this, doubling up to readRetryLongestSeconds.
    static constexpr double readRetrySeconds = 15.0;
    static constexpr double readRetryLongestSeconds = 240.0;
    static constexpr double writeDeadlineSeconds = 10.0;

    // Where the store is called and where its answers go. `read` and `write` are serial queues
    // that may block for as long as the store does (the start-up read on one, saves and clears
    // in order on the other); `main` is the main executor.
    struct Queues {
        std::shared_ptr<Executor> main;
        std::shared_ptr<Executor> read;
        std::shared_ptr<Executor> write;
    };
    // Called with whether the save or the clear took effect, once, when its answer comes (at
    // once when nothing is written).
    using Done = std::function<void(bool)>;

    // Reads the stored profile at once, on the calling thread; every later call waits too.
    explicit FaceEnrollmentManager(SecretStore& store);
    // Starts without a profile and asks the store for it on `queues.read`.
    FaceEnrollmentManager(std::shared_ptr<SecretStore> store, Queues queues);
    FaceEnrollmentManager(const FaceEnrollmentManager&) = delete;
    FaceEnrollmentManager& operator=(const FaceEnrollmentManager&) = delete;

    // A valid profile exists (stored and in memory).
    Published<bool> isEnrolled{false, this};
    // The last save or delete failure, for the preferences; nothing after a success.
    Published<std::optional<std::string>> profileError{std::nullopt, this};
    // What the store is busy with, for the popover and the preferences: a save or a clear
    // running, or a stored profile not read yet; nothing otherwise.
    Published<std::optional<std::string>> profileStatus{std::nullopt, this};

    // When set, replaces the secret-store write (returns whether the write succeeded).
    std::function<bool(const std::vector<float>&)> saveOverride;
    // When set, replaces the secret-store delete (returns its status).
    std::function<std::int32_t()> deleteOverride;

    // A copy of the profile, taken under `vectorLock`.
    std::optional<std::vector<float>> enrolledVectorCopy() const;

    // Builds the profile from faces collected by an enrollment: the element-wise mean of the
    // signatures of the faces that have one, when at least `requiredFrames` do, then saves it.
    // False when too few faces have one, or when the save failed (without queues) or could not
    // start.
    bool enroll(const std::vector<FaceObservation>& observations, Done done = {});
    // Stores a profile of exactly 15 finite values and makes it the one in use once stored.
    // Without queues, true when stored; with queues, true when the save was started.
    bool saveSignature(const std::vector<float>& signature, Done done = {});
    // Update-then-add of the stored item; true when it now holds the new bytes.
    bool writeSignatureToKeychain(const std::vector<float>& signature);
    static bool writeSignature(SecretStore& store, const std::vector<float>& signature);
    // The stored profile, when the item holds exactly 15 finite little-endian floats. Only reads
    // the store, so it may run on any thread.
    std::optional<std::vector<float>> loadStoredSignature();
    static std::optional<std::vector<float>> readStoredSignature(SecretStore& store);
    // The store's answer as well: a failure (not "no such item") is worth asking again.
    struct StoredProfile {
        std::int32_t status = secretStoreItemNotFound;
        std::optional<std::vector<float>> profile;
    };
    static StoredProfile readStoredProfile(SecretStore& store);
    // Makes a profile read from the store the one in use (none: no profile), unless a save or a
    // clear has run since the manager was made: those are newer. Main thread.
    void adoptStoredProfile(std::optional<std::vector<float>> stored);
    // Removes the profile; an item that does not exist counts as removed. Without queues, true
    // when removed; with queues, true (the answer comes through `done`).
    bool clearProfile(Done done = {});
    std::int32_t deleteSignatureFromKeychain();
    static std::int32_t deleteSignature(SecretStore& store);

    // The stored bytes as values: four little-endian bytes per value; a trailing remainder of
    // fewer than four bytes is ignored.
    static std::vector<float> floats(const Bytes& fromSignatureBytes);
    static Bytes signatureBytes(const std::vector<float>& signature);

private:
    enum class WriteKind { save, clear };
    struct PendingWrite {
        WriteKind kind = WriteKind::save;
        bool overdue = false;
        CancelHandle deadline;
    };

    void applySaved(const std::vector<float>& signature);
    void applyCleared();
    // Runs `write` on the write queue; `finish` gets its answer on the main thread.
    void queueWrite(WriteKind kind, std::function<bool(SecretStore&)> write,
                    std::function<void(bool)> finish);
    void startRead();
    void readAnswered(StoredProfile answer);
    void refreshStatus();

    std::shared_ptr<SecretStore> storeOwner_;  // with queues only
    SecretStore& store_;
    std::optional<Queues> queues_;
    // Main thread: the work it posts back checks this is still there.
    std::shared_ptr<FaceEnrollmentManager*> self_ = std::make_shared<FaceEnrollmentManager*>(this);
    mutable std::mutex vectorLock;
    std::optional<std::vector<float>> enrolledVector;  // guarded by vectorLock
    bool changedSinceStart_ = false;
    // The stored profile has not come although it was asked for long enough (or the ask failed).
    bool readOverdue_ = false;
    bool readAnswered_ = false;
    double nextRetrySeconds_ = readRetrySeconds;
    CancelHandle readPatience_;
    std::vector<std::shared_ptr<PendingWrite>> writes_;  // in the order they were asked for
};

}  // namespace sentrel
