#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dsvm_fixture.h"
#include "ruk/hex.h"

namespace {

using dsvm_test::Bytes;
using dsvm_test::DsvmTest;

TEST(DsvmLibrary, CallsFailUntilInitialisedAndAfterTheLastRelease) {
    DsvmHash* hash = nullptr;
    EXPECT_EQ(DsvmHashCreate(&hash), DSVM_E_NOT_INITIALIZED);
    EXPECT_EQ(DsvmRelease(), DSVM_E_NOT_INITIALIZED);

    // Initialisation is counted: the library stays usable until the last release.
    ASSERT_EQ(DsvmInitialize(), DSVM_OK);
    ASSERT_EQ(DsvmInitialize(), DSVM_OK);
    EXPECT_EQ(DsvmRelease(), DSVM_OK);
    ASSERT_EQ(DsvmHashCreate(&hash), DSVM_OK);
    DsvmHashDestroy(hash);
    EXPECT_EQ(DsvmRelease(), DSVM_OK);

    DsvmParams* params = nullptr;
    EXPECT_EQ(DsvmParamsCreate(&params), DSVM_E_NOT_INITIALIZED);
    EXPECT_EQ(params, nullptr);
}

TEST(DsvmLibrary, ConcurrentInitialisationAndHashingAgree) {
    const Bytes data = dsvm_test::ToBytes("concurrent");
    std::vector<Bytes> digests(8);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < digests.size(); ++index) {
        threads.emplace_back([&, index] {
            if (DsvmInitialize() != DSVM_OK) {
                ++failures;
                return;
            }
            DsvmHash* hash = nullptr;
            Bytes value(DSVM_HASH_SIZE);
            if (DsvmHashCreate(&hash) != DSVM_OK ||
                DsvmHashUpdate(hash, data.data(), data.size()) != DSVM_OK ||
                DsvmHashFinish(hash, value.data(), value.size()) != DSVM_OK) {
                ++failures;
            }
            DsvmHashDestroy(hash);
            digests[index] = value;
            if (DsvmRelease() != DSVM_OK) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    for (const auto& digest : digests) {
        EXPECT_EQ(digest, digests.front());
    }
}

TEST_F(DsvmTest, HashMatchesGostR3411_2012Vectors) {
    // Digests as `openssl dgst -md_gost12_256` prints them.
    const Bytes empty = dsvm_test::Digest({});
    const Bytes m1 = dsvm_test::Digest(
        dsvm_test::ToBytes("012345678901234567890123456789012345678901234567890123456789012"));
    auto hex = [](const Bytes& bytes) {
        return ruk::HexText(bytes.data(), bytes.size(), ruk::HexCase::Lower);
    };
    EXPECT_EQ(hex(empty), "3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb");
    EXPECT_EQ(hex(m1), "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500");
}

TEST_F(DsvmTest, KeyBlobsMustBeWholeGost2012PublicKeys) {
    DsvmParams* params = nullptr;
    ASSERT_EQ(DsvmParamsCreate(&params), DSVM_OK);
    const Bytes good = dsvm_test::PublicKey("release-1");
    Bytes trailing = good;
    trailing.push_back(0);
    const Bytes garbage = dsvm_test::ToBytes("not a key");
    // An RSA SubjectPublicKeyInfo is well-formed DER but the wrong algorithm.
    const Bytes rsa = {0x30, 0x24, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01,
                       0x01, 0x01, 0x05, 0x00, 0x03, 0x13, 0x00, 0x30, 0x10, 0x02, 0x09, 0x00, 0xc5,
                       0x4b, 0x3a, 0x2e, 0x11, 0x5e, 0x0b, 0x6d, 0x02, 0x03, 0x01, 0x00, 0x01};

    EXPECT_EQ(DsvmParamsAddKey(params, good.data(), good.size()), DSVM_OK);
    EXPECT_EQ(DsvmParamsAddKey(params, trailing.data(), trailing.size()), DSVM_E_INVALID_PARAMETER);
    EXPECT_EQ(DsvmParamsAddKey(params, garbage.data(), garbage.size()), DSVM_E_INVALID_PARAMETER);
    EXPECT_EQ(DsvmParamsAddKey(params, rsa.data(), rsa.size()), DSVM_E_INVALID_PARAMETER);
    EXPECT_EQ(DsvmParamsAddKey(params, nullptr, 0), DSVM_E_INVALID_PARAMETER);
    const std::string badPem = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    EXPECT_EQ(DsvmParamsAddPrivateKey(params, badPem.data(), badPem.size()),
              DSVM_E_INVALID_PARAMETER);
    DsvmParamsDestroy(params);
}

TEST_F(DsvmTest, HandlesArePreparedOnceFromAtLeastOneKey) {
    DsvmHandle* handle = nullptr;
    EXPECT_EQ(DsvmHandleCreate(2001, &handle), DSVM_E_UNKNOWN_GOST_VERSION);
    ASSERT_EQ(DsvmHandleCreate(DSVM_GOST_2012, &handle), DSVM_OK);
    DsvmParams* keys = nullptr;
    ASSERT_EQ(DsvmParamsCreate(&keys), DSVM_OK);

    EXPECT_EQ(DsvmVerifyObjects(handle, keys), DSVM_E_REGISTRIES_NOT_PREPARED);
    EXPECT_EQ(DsvmPrepareRegistrySet(handle, keys), DSVM_E_REGISTRY_NOT_FOUND);

    const Bytes blob = dsvm_test::PublicKey("test-1");
    ASSERT_EQ(DsvmParamsAddKey(keys, blob.data(), blob.size()), DSVM_OK);
    EXPECT_EQ(DsvmPrepareRegistrySet(handle, keys), DSVM_OK);
    EXPECT_EQ(DsvmPrepareRegistrySet(handle, keys), DSVM_E_DUPLICATE_REGISTRY);
    // A prepared handle with nothing to verify.
    EXPECT_EQ(DsvmVerifyObjects(handle, keys), DSVM_E_OBJECT_NOT_FOUND);

    DsvmParamsDestroy(keys);
    DsvmHandleDestroy(handle);
}

}  // namespace
