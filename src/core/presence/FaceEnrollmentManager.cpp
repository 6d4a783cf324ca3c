#include "core/presence/FaceEnrollmentManager.hpp"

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

FaceEnrollmentManager::FaceEnrollmentManager(SecretStore& store, LoadLater) : store_(store) {}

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

bool FaceEnrollmentManager::enroll(const std::vector<FaceObservation>& observations) {
    std::vector<std::vector<float>> signatures;
    for (const auto& face : observations) {
        if (auto signature = landmarkSignature(face))
            signatures.push_back(std::move(*signature));
    }
    if (signatures.size() < static_cast<std::size_t>(requiredFrames))
        return false;
    std::vector<float> profile(signatureLength, 0.0f);
    for (std::size_t i = 0; i < signatureLength; ++i) {
        float sum = 0.0f;
        for (const auto& signature : signatures)
            sum += signature[i];
        profile[i] = sum / static_cast<float>(signatures.size());
    }
    return saveSignature(profile);
}

bool FaceEnrollmentManager::saveSignature(const std::vector<float>& signature) {
    if (signature.size() != signatureLength || !allFinite(signature))
        return false;
    const bool written =
        saveOverride ? saveOverride(signature) : writeSignatureToKeychain(signature);
    if (!written) {
        // The stored item and the profile in memory stay as they were.
        profileError = std::string(saveFailedText);
        return false;
    }
    profileError = std::nullopt;
    changedSinceStart_ = true;
    {
        std::lock_guard lock(vectorLock);
        enrolledVector = signature;
    }
    // Last, so that whoever reacts to the flag already finds the new profile.
    isEnrolled = true;
    return true;
}

bool FaceEnrollmentManager::writeSignatureToKeychain(const std::vector<float>& signature) {
    const Bytes data = signatureBytes(signature);
    const std::string service(keychainService);
    const std::string account(keychainAccount);
    const std::int32_t updated = store_.update(service, account, data);
    if (updated == secretStoreItemNotFound) {
        return store_.add(service, account, data, ItemAccessibility::whenUnlockedThisDeviceOnly) ==
               secretStoreSuccess;
    }
    return updated == secretStoreSuccess;
}

std::optional<std::vector<float>> FaceEnrollmentManager::loadStoredSignature() {
    return readStoredSignature(store_);
}

std::optional<std::vector<float>> FaceEnrollmentManager::readStoredSignature(SecretStore& store) {
    auto result = store.copyData(std::string(keychainService), std::string(keychainAccount));
    if (result.status != secretStoreSuccess || !result.data ||
        result.data->size() != signatureLength * sizeof(float)) {
        return std::nullopt;
    }
    auto values = floats(*result.data);
    if (!allFinite(values))
        return std::nullopt;
    return values;
}

bool FaceEnrollmentManager::clearProfile() {
    const std::int32_t status = deleteOverride ? deleteOverride() : deleteSignatureFromKeychain();
    if (status != secretStoreSuccess && status != secretStoreItemNotFound) {
        profileError = std::string(deleteFailedText);
        return false;
    }
    profileError = std::nullopt;
    changedSinceStart_ = true;
    {
        std::lock_guard lock(vectorLock);
        enrolledVector = std::nullopt;
    }
    isEnrolled = false;
    return true;
}

std::int32_t FaceEnrollmentManager::deleteSignatureFromKeychain() {
    return store_.remove(std::string(keychainService), std::string(keychainAccount));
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
