#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "dsvm/io_object_reader.h"
#include "dsvm_fixture.h"
#include "ruk/hex.h"
#include "support/mutator.h"
#include "support/temp_dir.h"

namespace dsvm_test {
namespace {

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
    const Bytes data = ToBytes("concurrent");
    std::vector<Bytes> digests(8);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < digests.size(); ++index) {
        threads.emplace_back([&, index] {
            DsvmHash* hash = nullptr;
            digests[index].resize(DSVM_HASH_SIZE);
            const bool hashed =
                DsvmInitialize() == DSVM_OK && DsvmHashCreate(&hash) == DSVM_OK &&
                DsvmHashUpdate(hash, data.data(), data.size()) == DSVM_OK &&
                DsvmHashFinish(hash, digests[index].data(), DSVM_HASH_SIZE) == DSVM_OK;
            DsvmHashDestroy(hash);
            failures += !hashed || DsvmRelease() != DSVM_OK;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(digests, std::vector<Bytes>(digests.size(), digests.front()));
}

TEST_F(DsvmTest, HashMatchesGostR3411_2012Vectors) {
    // Digests as `openssl dgst -md_gost12_256` prints them.
    const Bytes empty = Digest({});
    const Bytes m1 =
        Digest(ToBytes("012345678901234567890123456789012345678901234567890123456789012"));
    auto hex = [](const Bytes& bytes) {
        return ruk::HexText(bytes.data(), bytes.size(), ruk::HexCase::Lower);
    };
    EXPECT_EQ(hex(empty), "3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb");
    EXPECT_EQ(hex(m1), "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500");
}

// Only whole GOST 2012 public keys count.
TEST_F(DsvmTest, HandlesArePreparedOnceFromAtLeastOneKey) {
    DsvmHandle* handle = nullptr;
    EXPECT_EQ(DsvmHandleCreate(2001, &handle), DSVM_E_UNKNOWN_GOST_VERSION);
    ASSERT_EQ(DsvmHandleCreate(DSVM_GOST_2012, &handle), DSVM_OK);
    DsvmParams* keys = nullptr;
    ASSERT_EQ(DsvmParamsCreate(&keys), DSVM_OK);
    EXPECT_EQ(DsvmVerifyObjects(handle, keys), DSVM_E_REGISTRIES_NOT_PREPARED);

    const Bytes good = PublicKey("release-1");
    Bytes trailing = good;
    trailing.push_back(0);
    const Bytes garbage = ToBytes("not a key");
    // An RSA SubjectPublicKeyInfo is well-formed DER but the wrong algorithm.
    const Bytes rsa = {0x30, 0x24, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01,
                       0x01, 0x01, 0x05, 0x00, 0x03, 0x13, 0x00, 0x30, 0x10, 0x02, 0x09, 0x00, 0xc5,
                       0x4b, 0x3a, 0x2e, 0x11, 0x5e, 0x0b, 0x6d, 0x02, 0x03, 0x01, 0x00, 0x01};
    for (const Bytes& bad : {trailing, garbage, rsa, Bytes()}) {
        EXPECT_EQ(DsvmParamsAddKey(keys, bad.empty() ? nullptr : bad.data(), bad.size()),
                  DSVM_E_INVALID_PARAMETER);
    }
    const std::string badPem = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    EXPECT_EQ(DsvmParamsAddPrivateKey(keys, badPem.data(), badPem.size()),
              DSVM_E_INVALID_PARAMETER);
    // None of them was taken.
    EXPECT_EQ(DsvmPrepareRegistrySet(handle, keys), DSVM_E_REGISTRY_NOT_FOUND);

    ASSERT_EQ(DsvmParamsAddKey(keys, good.data(), good.size()), DSVM_OK);
    EXPECT_EQ(DsvmPrepareRegistrySet(handle, keys), DSVM_OK);
    EXPECT_EQ(DsvmPrepareRegistrySet(handle, keys), DSVM_E_DUPLICATE_REGISTRY);
    // A prepared handle with nothing to verify.
    EXPECT_EQ(DsvmVerifyObjects(handle, keys), DSVM_E_OBJECT_NOT_FOUND);

    DsvmParamsDestroy(keys);
    DsvmHandleDestroy(handle);
}

const std::vector<std::string> kReleasePair = {"release-1", "release-2"};
const std::vector<std::string> kTestPair = {"test-1", "test-2"};

constexpr std::size_t kTrailerSize = 16;

Bytes Content() {
    return ToBytes("The installed product's file.\n");
}

// The layout other implementations rely on: the content untouched, then the
// block and the trailer, little-endian fields at fixed offsets, as the
// library's README documents them; position and size describe the two.
TEST_F(DsvmTest, TheAppendedBlockHasTheDocumentedLayout) {
    const Bytes content = Content();
    for (const auto& [key, algorithm, signatureSize] :
         {std::make_tuple("release-1", 1, 64), std::make_tuple("release-2", 2, 128)}) {
        SCOPED_TRACE(key);
        const Bytes object = Sign(content, key);
        const std::size_t block = content.size();
        ASSERT_EQ(object.size(), block + 40 + signatureSize + kTrailerSize);
        EXPECT_TRUE(std::equal(content.begin(), content.end(), object.begin()));
        // Digest and signature algorithm, key id, signature size, reserved.
        const Bytes keyId = Digest(PublicKey(key));
        Bytes header = {1, 0, static_cast<std::uint8_t>(algorithm), 0};
        header.insert(header.end(), keyId.begin(), keyId.end());
        header.insert(header.end(), {static_cast<std::uint8_t>(signatureSize), 0, 0, 0});
        EXPECT_EQ(Bytes(object.begin() + block, object.begin() + block + 40), header);
        // Magic, block size, format version.
        Bytes trailer = ToBytes("DSVM2SIG");
        trailer.insert(trailer.end(),
                       {static_cast<std::uint8_t>(40 + signatureSize), 0, 0, 0, 1, 0, 0, 0});
        EXPECT_EQ(Bytes(object.end() - kTrailerSize, object.end()), trailer);

        const DsvmObjectReader reader = Reader(object);
        std::uint64_t position = 0, size = 0;
        EXPECT_EQ(DsvmGetSignatureProperty(&reader, DSVM_PROPERTY_SIGNATURE_POSITION, &position, 8),
                  DSVM_OK);
        EXPECT_EQ(DsvmGetSignatureProperty(&reader, DSVM_PROPERTY_SIGNATURE_SIZE, &size, 8),
                  DSVM_OK);
        EXPECT_EQ(position, block);
        EXPECT_EQ(size, 40 + signatureSize + kTrailerSize);
        Bytes value(DSVM_HASH_SIZE);
        ASSERT_EQ(DsvmGetSignatureProperty(&reader, DSVM_PROPERTY_KEY_ID, value.data(), 32),
                  DSVM_OK);
        EXPECT_EQ(value, keyId);
        EXPECT_EQ(DsvmGetSignatureProperty(&reader, DSVM_PROPERTY_KEY_ID, value.data(), 8),
                  DSVM_E_PROPERTY_BUFFER_SIZE);
        EXPECT_EQ(DsvmGetSignatureProperty(&reader, 99, value.data(), 32),
                  DSVM_E_PROPERTY_NOT_FOUND);
    }
}

// Either key of a pair verifies; everything else is refused for its reason.
TEST_F(DsvmTest, EachObjectGetsItsVerdict) {
    const Bytes content = Content();
    const Bytes good = Sign(content, "release-1");
    const std::size_t block = content.size();
    const std::size_t trailer = good.size() - kTrailerSize;
    const auto changed = [&](std::size_t at, std::uint8_t mask) {
        Bytes bytes = good;
        bytes[at] ^= mask;
        return bytes;
    };
    const auto stored = [&](std::size_t at, std::uint32_t value) {
        Bytes bytes = good;
        for (std::size_t index = 0; index < 4; ++index) {
            bytes[at + index] = static_cast<std::uint8_t>(value >> (8 * index));
        }
        return bytes;
    };
    Bytes zeroSignature = good;
    std::fill(zeroSignature.begin() + block + 40, zeroSignature.end() - kTrailerSize, 0);
    const struct {
        const char* what;
        Bytes object;
        const std::vector<std::string>& keys;
        DsvmResult expected;
    } cases[] = {
        {"release-1", good, kReleasePair, DSVM_OK},
        {"release-2", Sign(content, "release-2"), kReleasePair, DSVM_OK},
        {"test-1", Sign(content, "test-1"), kTestPair, DSVM_OK},
        {"test-2", Sign(content, "test-2"), kTestPair, DSVM_OK},
        {"release-1 against the test pair", good, kTestPair, DSVM_E_KEY_NOT_FOUND},
        {"a foreign key", Sign(content, "foreign"), kReleasePair, DSVM_E_KEY_NOT_FOUND},
        {"a content byte", changed(3, 0x01), kReleasePair, DSVM_E_INVALID_SIGNATURE},
        {"a signature byte", changed(block + 50, 0x80), kReleasePair, DSVM_E_INVALID_SIGNATURE},
        // Out of range for GOST: must neither crash nor pass.
        {"a signature of zeros", zeroSignature, kReleasePair, DSVM_E_INVALID_SIGNATURE},
        {"the key id", changed(block + 4, 0x01), kReleasePair, DSVM_E_KEY_NOT_FOUND},
        // The block claims a 512-bit key for the 256-bit key it names.
        {"the signature algorithm", changed(block + 2, 0x03), kReleasePair,
         DSVM_E_INCOMPLETE_SIGNATURE},
        {"empty", {}, kReleasePair, DSVM_E_EMPTY_OBJECT},
        {"unsigned", content, kReleasePair, DSVM_E_SIGNATURE_NOT_FOUND},
        {"shorter than a trailer", ToBytes("short"), kReleasePair, DSVM_E_SIGNATURE_NOT_FOUND},
        {"the trailer's last byte gone", Bytes(good.begin(), good.end() - 1), kReleasePair,
         DSVM_E_SIGNATURE_NOT_FOUND},
        // The block size points before the start of the file.
        {"the front gone", Bytes(good.end() - kTrailerSize - 50, good.end()), kReleasePair,
         DSVM_E_INCOMPLETE_SIGNATURE},
        {"block size 0", stored(trailer + 8, 0), kReleasePair, DSVM_E_INCOMPLETE_SIGNATURE},
        {"block size one short", stored(trailer + 8, 103), kReleasePair,
         DSVM_E_INCOMPLETE_SIGNATURE},
        {"block size above the maximum", stored(trailer + 8, 4081), kReleasePair,
         DSVM_E_INCOMPLETE_SIGNATURE},
        {"block size 2^32-1", stored(trailer + 8, 0xFFFFFFFF), kReleasePair,
         DSVM_E_INCOMPLETE_SIGNATURE},
        // The signature length inside the block disagrees with the block size.
        {"signature length", stored(block + 36, 63), kReleasePair, DSVM_E_INCOMPLETE_SIGNATURE},
        {"format version", stored(trailer + 12, 2), kReleasePair, DSVM_E_TYPE_MISMATCH},
        {"digest algorithm", changed(block, 0x03), kReleasePair, DSVM_E_TYPE_MISMATCH},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Verify(test.object, test.keys), test.expected) << test.what;
    }
}

// The digest DsvmHashObject gives; its result goes to `result`.
Bytes HashOf(const DsvmObjectReader& reader, std::uint32_t mode, DsvmResult* result) {
    DsvmHash* hash = nullptr;
    EXPECT_EQ(DsvmHashCreate(&hash), DSVM_OK);
    Bytes value(DSVM_HASH_SIZE);
    *result = DsvmHashObject(hash, &reader, mode);
    EXPECT_EQ(DsvmHashFinish(hash, value.data(), value.size()), DSVM_OK);
    DsvmHashDestroy(hash);
    return value;
}

Bytes HashOf(const Bytes& object, std::uint32_t mode, DsvmResult* result) {
    return HashOf(Reader(object), mode, result);
}

TEST_F(DsvmTest, ObjectHashIgnoresOnlyAWellFormedSignature) {
    const Bytes content = Content();
    const Bytes signedObject = Sign(content, "test-1");
    DsvmResult result = 0;
    EXPECT_EQ(HashOf(signedObject, DSVM_HASH_IGNORE_SIGNATURE, &result), Digest(content));
    EXPECT_EQ(result, DSVM_OK);
    EXPECT_EQ(HashOf(signedObject, DSVM_HASH_WHOLE_OBJECT, &result), Digest(signedObject));
    // Unsigned or damaged objects are hashed whole; verification says why.
    // The front is cut into the block: the trailer names more than there is.
    const Bytes damaged(signedObject.begin() + static_cast<std::ptrdiff_t>(content.size()) + 10,
                        signedObject.end());
    EXPECT_EQ(HashOf(damaged, DSVM_HASH_IGNORE_SIGNATURE, &result), Digest(damaged));
    EXPECT_EQ(result, DSVM_OK);
    HashOf(content, 7, &result);
    EXPECT_EQ(result, DSVM_E_INVALID_PARAMETER);
}

TEST_F(DsvmTest, SigningRefusesSignedEmptyObjectsAndAmbiguousKeys) {
    DsvmHandle* handle = nullptr;
    ASSERT_EQ(DsvmHandleCreate(DSVM_GOST_2012, &handle), DSVM_OK);
    DsvmParams* keys = nullptr;
    ASSERT_EQ(DsvmParamsCreate(&keys), DSVM_OK);
    Bytes out(DSVM_MAX_SIGNATURE_SIZE);
    auto sign = [&](const Bytes& object, std::size_t capacity) {
        const DsvmObjectReader reader = Reader(object);
        std::size_t size = capacity;
        return DsvmSignObject(handle, keys, &reader, out.data(), &size);
    };

    EXPECT_EQ(sign(Content(), out.size()), DSVM_E_KEY_NOT_FOUND);
    const std::string pem = PrivateKeyPem("release-1");
    ASSERT_EQ(DsvmParamsAddPrivateKey(keys, pem.data(), pem.size()), DSVM_OK);
    EXPECT_EQ(sign(Content(), 50), DSVM_E_INVALID_PARAMETER);
    EXPECT_EQ(sign(Sign(Content(), "test-1"), out.size()), DSVM_E_SIGNATURE_PRESENT);
    EXPECT_EQ(sign({}, out.size()), DSVM_E_EMPTY_OBJECT);
    ASSERT_EQ(DsvmParamsAddPrivateKey(keys, pem.data(), pem.size()), DSVM_OK);
    EXPECT_EQ(sign(Content(), out.size()), DSVM_E_SEVERAL_PRIVATE_KEYS);

    DsvmParamsDestroy(keys);
    DsvmHandleDestroy(handle);
}

TEST_F(DsvmTest, AListFailsForAnyBadObjectAndAGivenHashIsTrusted) {
    const Bytes good = Sign(Content(), "release-2");
    const Bytes unsignedObject = Content();
    DsvmParams* keys = nullptr;
    DsvmHandle* handle = nullptr;
    ASSERT_EQ(DsvmParamsCreate(&keys), DSVM_OK);
    const Bytes blob = PublicKey("release-2");
    ASSERT_EQ(DsvmParamsAddKey(keys, blob.data(), blob.size()), DSVM_OK);
    ASSERT_EQ(DsvmHandleCreate(DSVM_GOST_2012, &handle), DSVM_OK);
    ASSERT_EQ(DsvmPrepareRegistrySet(handle, keys), DSVM_OK);
    const DsvmObjectReader goodReader = Reader(good), badReader = Reader(unsignedObject);
    Bytes digest = Digest(Content());
    // `hashed`: the object whose hash is set, `wrong`: set a changed one.
    const auto verify = [&](const std::vector<const DsvmObjectReader*>& list, std::size_t hashed,
                            bool wrong) {
        DsvmParams* objects = nullptr;
        EXPECT_EQ(DsvmParamsCreate(&objects), DSVM_OK);
        EXPECT_EQ(DsvmParamsSetObjectHash(objects, digest.data(), digest.size()),
                  DSVM_E_OBJECT_NOT_FOUND);
        Bytes hash = digest;
        hash[0] ^= wrong ? 1 : 0;
        for (std::size_t index = 0; index < list.size(); ++index) {
            EXPECT_EQ(DsvmParamsAddObject(objects, list[index], nullptr), DSVM_OK);
            if (index == hashed) {
                EXPECT_EQ(DsvmParamsSetObjectHash(objects, hash.data(), 31),
                          DSVM_E_INVALID_PARAMETER);
                EXPECT_EQ(DsvmParamsSetObjectHash(objects, hash.data(), hash.size()), DSVM_OK);
            }
        }
        const DsvmResult result = DsvmVerifyObjects(handle, objects);
        DsvmParamsDestroy(objects);
        return result;
    };
    // A bad object fails the list wherever it stands.
    EXPECT_EQ(verify({&goodReader, &badReader, &goodReader}, 0, false), DSVM_E_NOT_ALL_VERIFIED);
    EXPECT_EQ(verify({&badReader, &goodReader}, 1, false), DSVM_E_NOT_ALL_VERIFIED);
    EXPECT_EQ(verify({&goodReader, &goodReader}, 1, false), DSVM_OK);
    // The hash a caller attaches is what the signature is checked against.
    EXPECT_EQ(verify({&goodReader}, 0, true), DSVM_E_INVALID_SIGNATURE);
    DsvmHandleDestroy(handle);
    DsvmParamsDestroy(keys);
}

// Wraps an object in memory and records how it is read; can fail on demand.
struct ObservedObject {
    Bytes data;
    std::size_t largestRead = 0;
    std::size_t reads = 0;
    std::size_t failAtRead = SIZE_MAX;  // 0-based index of the read that fails
    bool shortRead = false;
    bool outsideRead = false;

    DsvmObjectReader Reader() {
        DsvmObjectReader reader;
        reader.read = &ObservedObject::Read;
        reader.context = this;
        reader.size = data.size();
        return reader;
    }

    static int Read(void* context, std::uint64_t offset, void* buffer, std::size_t size,
                    std::size_t* bytesRead) {
        auto* self = static_cast<ObservedObject*>(context);
        if (offset > self->data.size() || size > self->data.size() - offset) {
            self->outsideRead = true;
            return 1;
        }
        self->largestRead = std::max(self->largestRead, size);
        if (self->reads++ == self->failAtRead) {
            if (self->shortRead) {
                *bytesRead = size / 2;
                return 0;
            }
            return 1;
        }
        std::copy_n(self->data.begin() + static_cast<std::ptrdiff_t>(offset), size,
                    static_cast<std::uint8_t*>(buffer));
        *bytesRead = size;
        return 0;
    }
};

TEST_F(DsvmTest, LargeObjectsAreReadInBoundedBlocksOnly) {
    ObservedObject object;
    object.data = Sign(ict_test::PatternBytes(3 * 1024 * 1024 + 17), "release-2");
    EXPECT_EQ(Verify(object.Reader(), {"release-2"}), DSVM_OK);
    EXPECT_LE(object.largestRead, 1024u * 1024u);
    EXPECT_GT(object.reads, 3u);
    EXPECT_FALSE(object.outsideRead);
}

TEST_F(DsvmTest, ReadFailuresAreReportedByPhase) {
    ObservedObject object;
    object.data = Sign(ict_test::PatternBytes(5000), "release-1");
    DsvmObjectReader reader = object.Reader();

    // The first read is the trailer.
    object.failAtRead = 0;
    object.reads = 0;
    EXPECT_EQ(Verify(reader, {"release-1"}), DSVM_E_READ_CALLBACK);

    // Reads 0 and 1 locate the block; read 2 is the content.
    for (const bool shortRead : {false, true}) {
        object.failAtRead = 2;
        object.reads = 0;
        object.shortRead = shortRead;
        EXPECT_EQ(Verify(reader, {"release-1"}), DSVM_E_HASH_INPUT) << shortRead;
    }

    DsvmHash* hash = nullptr;
    ASSERT_EQ(DsvmHashCreate(&hash), DSVM_OK);
    object.failAtRead = 0;
    object.reads = 0;
    object.shortRead = false;
    EXPECT_EQ(DsvmHashObject(hash, &reader, DSVM_HASH_WHOLE_OBJECT), DSVM_E_HASH_INPUT);
    EXPECT_EQ(DsvmHashObject(hash, nullptr, DSVM_HASH_WHOLE_OBJECT), DSVM_E_IO_NOT_INITIALIZED);
    DsvmObjectReader noCallback = reader;
    noCallback.read = nullptr;
    EXPECT_EQ(DsvmHashObject(hash, &noCallback, DSVM_HASH_WHOLE_OBJECT), DSVM_E_IO_NOT_INITIALIZED);
    DsvmHashDestroy(hash);
    EXPECT_FALSE(object.outsideRead);
}

TEST_F(DsvmTest, FileStreamsServeAsObjectsAndCanBeLimited) {
    ict_test::TempDir dir;
    const Bytes content = ict_test::PatternBytes(2 * 1024 * 1024 + 3);
    const Bytes signedObject = Sign(content, "test-2");
    ict_test::WriteBytes(dir / "big.bin", signedObject);

    ruk::intrusive_ptr<ruk::IIO> io;
    ASSERT_TRUE(ruk::Succeeded(ruk::OpenFileIO(dir / "big.bin", ruk::OpenMode::Read, &io)));
    std::unique_ptr<dsvm::IoObjectReader> reader;
    ASSERT_TRUE(ruk::Succeeded(dsvm::IoObjectReader::Create(io, &reader)));
    EXPECT_EQ(reader->GetSize(), signedObject.size());
    EXPECT_EQ(Verify(*reader->Get(), {"test-2"}), DSVM_OK);

    // Limited to the covered content, the same stream is an unsigned object.
    reader->Limit(content.size());
    EXPECT_EQ(Verify(*reader->Get(), {"test-2"}), DSVM_E_SIGNATURE_NOT_FOUND);
    DsvmResult result = 0;
    EXPECT_EQ(HashOf(*reader->Get(), DSVM_HASH_WHOLE_OBJECT, &result), Digest(content));
    EXPECT_EQ(result, DSVM_OK);
    EXPECT_TRUE(ruk::Succeeded(reader->GetLastError()));
}

// Block and trailer are all checked: no changed byte may leave a signature valid.
TEST_F(DsvmTest, NoMutantOfASignedObjectVerifies) {
    const Bytes content = ict_test::PatternBytes(300);
    std::uint32_t seed = 1122;
    for (const char* key : {"test-1", "test-2"}) {
        SCOPED_TRACE(key);
        const Bytes signedObject = Sign(content, key);
        ASSERT_EQ(Verify(signedObject, kTestPair), DSVM_OK);
        ict_test::Mutator mutator(seed++, signedObject, content.size(), 8);
        for (int index = 0; index < 1000; ++index) {
            EXPECT_NE(Verify(mutator.Next(), kTestPair), DSVM_OK) << "mutant " << index;
        }
    }
}

}  // namespace
}  // namespace dsvm_test
