#include "core/presence/FaceEnrollmentManager.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace sentrel {

namespace {

struct Centre {
    double x;
    double y;
};

// Mean of the points, summed in point order in double precision.
std::optional<Centre> regionCentre(const std::optional<std::vector<NormalizedPoint>>& points) {
    if (!points || points->empty())
        return std::nullopt;
    double sumX = 0;
    double sumY = 0;
    for (const auto& p : *points) {
        sumX += p.x;
        sumY += p.y;
    }
    const auto count = static_cast<double>(points->size());
    return Centre{sumX / count, sumY / count};
}

bool allFinite(const std::vector<float>& values) {
    for (float v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<float>> landmarkSignature(const FaceObservation& face) {
    if (!face.landmarks)
        return std::nullopt;
    std::array<Centre, faceRegionCount> centres{};
    for (std::size_t i = 0; i < faceRegionCount; ++i) {
        auto centre = regionCentre(face.landmarks->regions[i]);
        if (!centre)
            return std::nullopt;
        centres[i] = *centre;
    }
    std::vector<float> distances;
    distances.reserve(FaceEnrollmentManager::signatureLength);
    for (std::size_t i = 0; i < faceRegionCount; ++i) {
        for (std::size_t j = i + 1; j < faceRegionCount; ++j) {
            const auto dx = static_cast<float>(centres[i].x - centres[j].x);
            const auto dy = static_cast<float>(centres[i].y - centres[j].y);
            distances.push_back(std::sqrt(dy * dy + dx * dx));
        }
    }
    float largest = 0;
    for (float d : distances)
        largest = std::max(largest, d);
    if (!(largest > 0))
        return std::nullopt;
    for (float& d : distances)
        d = d / largest;
    return distances;
}

FaceEnrollmentManager::FaceEnrollmentManager(SecretStore& store) : store_(store) {
    adoptStoredProfile(loadStoredSignature());
}

FaceEnrollmentManager::FaceEnrollmentManager(std::shared_ptr<SecretStore> store, Queues queues)
    : storeOwner_(std::move(store)), store_(*storeOwner_), queues_(std::move(queues)) {
    startRead();
}

void FaceEnrollmentManager::adoptStoredProfile(std::optional<std::vector<float>> stored) {
    // A save or a clear made meanwhile is newer than what was read.
    if (changedSinceStart_)
        return;
    const bool loaded = stored.has_value();
    {
        std::lock_guard lock(vectorLock);
        enrolledVector = std::move(stored);
    }
    isEnrolled = loaded;
}

std::optional<std::vector<float>> FaceEnrollmentManager::enrolledVectorCopy() const {
    std::lock_guard lock(vectorLock);
    return enrolledVector;
}

bool FaceEnrollmentManager::enroll(const std::vector<FaceObservation>& observations, Done done) {
    std::vector<std::vector<float>> signatures;
    for (const auto& face : observations) {
        if (auto signature = landmarkSignature(face))
            signatures.push_back(std::move(*signature));
    }
    if (signatures.size() < static_cast<std::size_t>(requiredFrames)) {
        if (done)
            done(false);
        return false;
    }
    std::vector<float> profile(signatureLength, 0.0f);
    for (std::size_t i = 0; i < signatureLength; ++i) {
        float sum = 0.0f;
        for (const auto& signature : signatures)
            sum += signature[i];
        profile[i] = sum / static_cast<float>(signatures.size());
    }
    return saveSignature(profile, std::move(done));
}

bool FaceEnrollmentManager::saveSignature(const std::vector<float>& signature, Done done) {
    if (signature.size() != signatureLength || !allFinite(signature)) {
        if (done)
            done(false);
        return false;
    }
    if (queues_ && !saveOverride) {
        queueWrite(
            WriteKind::save,
            [signature](SecretStore& store) { return writeSignature(store, signature); },
            [this, signature, done = std::move(done)](bool written) {
                if (written)
                    applySaved(signature);
                else
                    profileError = std::string(saveFailedText);
                if (done)
                    done(written);
            });
        return true;
    }
    const bool written =
        saveOverride ? saveOverride(signature) : writeSignatureToKeychain(signature);
    if (!written) {
        // The stored item and the profile in memory stay as they were.
        profileError = std::string(saveFailedText);
    } else {
        applySaved(signature);
    }
    if (done)
        done(written);
    return written;
}

void FaceEnrollmentManager::applySaved(const std::vector<float>& signature) {
    profileError = std::nullopt;
    changedSinceStart_ = true;
    refreshStatus();
    {
        std::lock_guard lock(vectorLock);
        enrolledVector = signature;
    }
    // Last, so that whoever reacts to the flag already finds the new profile.
    isEnrolled = true;
}

bool FaceEnrollmentManager::writeSignatureToKeychain(const std::vector<float>& signature) {
    return writeSignature(store_, signature);
}

bool FaceEnrollmentManager::writeSignature(SecretStore& store,
                                           const std::vector<float>& signature) {
    const Bytes data = signatureBytes(signature);
    const std::string service(keychainService);
    const std::string account(keychainAccount);
    const std::int32_t updated = store.update(service, account, data);
    if (updated == secretStoreItemNotFound) {
        return store.add(service, account, data, ItemAccessibility::whenUnlockedThisDeviceOnly) ==
               secretStoreSuccess;
    }
    return updated == secretStoreSuccess;
}

std::optional<std::vector<float>> FaceEnrollmentManager::loadStoredSignature() {
    return readStoredSignature(store_);
}

std::optional<std::vector<float>> FaceEnrollmentManager::readStoredSignature(SecretStore& store) {
    return readStoredProfile(store).profile;
}

FaceEnrollmentManager::StoredProfile FaceEnrollmentManager::readStoredProfile(SecretStore& store) {
    auto result = store.copyData(std::string(keychainService), std::string(keychainAccount));
    if (result.status != secretStoreSuccess || !result.data ||
        result.data->size() != signatureLength * sizeof(float)) {
        return StoredProfile{result.status, std::nullopt};
    }
    auto values = floats(*result.data);
    if (!allFinite(values))
        return StoredProfile{result.status, std::nullopt};
    return StoredProfile{result.status, std::move(values)};
}

bool FaceEnrollmentManager::clearProfile(Done done) {
    const auto removed = [](std::int32_t status) {
        return status == secretStoreSuccess || status == secretStoreItemNotFound;
    };
    if (queues_ && !deleteOverride) {
        queueWrite(
            WriteKind::clear,
            [removed](SecretStore& store) { return removed(deleteSignature(store)); },
            [this, done = std::move(done)](bool cleared) {
                if (cleared)
                    applyCleared();
                else
                    profileError = std::string(deleteFailedText);
                if (done)
                    done(cleared);
            });
        return true;
    }
    const std::int32_t status = deleteOverride ? deleteOverride() : deleteSignatureFromKeychain();
    const bool cleared = removed(status);
    if (cleared)
        applyCleared();
    else
        profileError = std::string(deleteFailedText);
    if (done)
        done(cleared);
    return cleared;
}

void FaceEnrollmentManager::applyCleared() {
    profileError = std::nullopt;
    changedSinceStart_ = true;
    refreshStatus();
    {
        std::lock_guard lock(vectorLock);
        enrolledVector = std::nullopt;
    }
    isEnrolled = false;
}

std::int32_t FaceEnrollmentManager::deleteSignatureFromKeychain() {
    return deleteSignature(store_);
}

std::int32_t FaceEnrollmentManager::deleteSignature(SecretStore& store) {
    return store.remove(std::string(keychainService), std::string(keychainAccount));
}

void FaceEnrollmentManager::queueWrite(WriteKind kind, std::function<bool(SecretStore&)> write,
                                       std::function<void(bool)> finish) {
    auto pending = std::make_shared<PendingWrite>();
    pending->kind = kind;
    writes_.push_back(pending);
    std::weak_ptr<FaceEnrollmentManager*> self = self_;
    pending->deadline = queues_->main->postAfter(Seconds{writeDeadlineSeconds}, [self, pending] {
        auto manager = self.lock();
        if (!manager)
            return;
        // No answer yet: the user is told it failed; an answer that comes later still counts.
        pending->overdue = true;
        (*manager)->profileError =
            std::string(pending->kind == WriteKind::save ? saveFailedText : deleteFailedText);
        (*manager)->refreshStatus();
    });
    refreshStatus();
    queues_->write->post([store = storeOwner_, main = queues_->main, self, pending,
                          write = std::move(write), finish = std::move(finish)]() mutable {
        const bool ok = write(*store);
        main->post([self, pending, ok, finish = std::move(finish)] {
            auto manager = self.lock();
            if (!manager)
                return;
            pending->deadline.cancel();
            auto& writes = (*manager)->writes_;
            writes.erase(std::remove(writes.begin(), writes.end(), pending), writes.end());
            finish(ok);
            (*manager)->refreshStatus();
        });
    });
}

void FaceEnrollmentManager::startRead() {
    readAnswered_ = false;
    std::weak_ptr<FaceEnrollmentManager*> self = self_;
    readPatience_ = queues_->main->postAfter(Seconds{readPatienceSeconds}, [self] {
        auto manager = self.lock();
        if (!manager || (*manager)->readAnswered_)
            return;
        (*manager)->readOverdue_ = true;
        (*manager)->refreshStatus();
    });
    queues_->read->post([store = storeOwner_, main = queues_->main, self] {
        auto answer = readStoredProfile(*store);
        main->post([self, answer = std::move(answer)]() mutable {
            if (auto manager = self.lock())
                (*manager)->readAnswered(std::move(answer));
        });
    });
}

void FaceEnrollmentManager::readAnswered(StoredProfile answer) {
    readAnswered_ = true;
    readPatience_.cancel();
    if (changedSinceStart_) {
        readOverdue_ = false;
        refreshStatus();
        return;
    }
    if (answer.status != secretStoreSuccess && answer.status != secretStoreItemNotFound) {
        // The store refused or gave up (a locked keyring, a service that timed out): ask again.
        readOverdue_ = true;
        refreshStatus();
        std::weak_ptr<FaceEnrollmentManager*> self = self_;
        queues_->main->postAfter(Seconds{nextRetrySeconds_}, [self] {
            auto manager = self.lock();
            if (manager && !(*manager)->changedSinceStart_)
                (*manager)->startRead();
        });
        nextRetrySeconds_ = std::min(nextRetrySeconds_ * 2, readRetryLongestSeconds);
        return;
    }
    readOverdue_ = false;
    refreshStatus();
    adoptStoredProfile(std::move(answer.profile));
}

void FaceEnrollmentManager::refreshStatus() {
    std::optional<std::string> status;
    for (const auto& write : writes_) {
        if (!write->overdue)
            status = std::string(write->kind == WriteKind::save ? savingText : clearingText);
    }
    if (!status && readOverdue_ && !changedSinceStart_)
        status = std::string(notReadYetText);
    if (status != profileStatus.get())
        profileStatus = std::move(status);
}

std::vector<float> FaceEnrollmentManager::floats(const Bytes& fromSignatureBytes) {
    std::vector<float> values;
    values.reserve(fromSignatureBytes.size() / 4);
    for (std::size_t i = 0; i + 4 <= fromSignatureBytes.size(); i += 4) {
        const std::uint32_t bits = static_cast<std::uint32_t>(fromSignatureBytes[i]) |
                                   static_cast<std::uint32_t>(fromSignatureBytes[i + 1]) << 8 |
                                   static_cast<std::uint32_t>(fromSignatureBytes[i + 2]) << 16 |
                                   static_cast<std::uint32_t>(fromSignatureBytes[i + 3]) << 24;
        values.push_back(std::bit_cast<float>(bits));
    }
    return values;
}

Bytes FaceEnrollmentManager::signatureBytes(const std::vector<float>& signature) {
    Bytes data;
    data.reserve(signature.size() * 4);
    for (float value : signature) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return data;
}

}  // namespace sentrel
