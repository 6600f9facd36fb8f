/*
 * Compares the content cipher with OpenSSL in two ways: whole texts against the command-line tool,
 * and the raw keystream against single AES blocks computed here. The block helper knows nothing of
 * counters, so the last test does its own counting and would notice a carry the cipher gets wrong.
 * A ContentCipher object moves on through its keystream with each call, which is why applyOnce
 * builds a new one each time.
 */
#include "xjvtool/ContentCipher.h"

#include "XjvTestUtil.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

using xjv::ContentCipher;

namespace {

// s must hold at least sixteen characters, since the copy reads that many; any further ones are
// ignored.
ContentCipher::Block blockOf(const std::string& s)
{
    ContentCipher::Block b {};
    std::copy(s.begin(), s.begin() + 16, b.begin());
    return b;
}

std::string applyOnce(const ContentCipher::Block& key, const ContentCipher::Block& ctr, const std::string& in)
{
    ContentCipher cipher(key, ctr);
    std::string out(in.size(), '\0');
    cipher.apply(reinterpret_cast<const std::uint8_t*>(in.data()), reinterpret_cast<std::uint8_t*>(out.data()),
                 in.size());
    return out;
}

// AES-128 of single blocks, independent of any counter handling.
std::string aesBlock(const ContentCipher::Block& key, ContentCipher::Block block)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    unsigned char out[16];
    int n = 0;
    // One full block in gives sixteen bytes out at once, so with padding off no final call is
    // needed.
    EVP_EncryptUpdate(ctx, out, &n, block.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out), 16);
}

TEST(ContentCipher, MatchesOpensslCommandLine)
{
    xjvtest::ScratchDir dir;
    const std::string key = "QZRW7mh2Tb9xLk4V";
    // The lengths lie on and beside the edges of a 16-byte block and of 8192 bytes; 100003 is 6250
    // blocks and 3 bytes over.
    for (std::size_t n : { 0, 1, 15, 16, 17, 8191, 8192, 8193, 100003 }) {
        const std::string plain = xjvtest::randomBytes(n, static_cast<unsigned>(n) + 7);
        const std::string mine = applyOnce(blockOf(key), blockOf(key), plain);
        EXPECT_EQ(mine.size(), plain.size());
        EXPECT_EQ(mine, xjvtest::opensslCtr(plain, key, dir)) << "length " << n;
    }
}

TEST(ContentCipher, ChunkingDoesNotChangeTheResultAndTwiceIsIdentity)
{
    const auto key = blockOf("0123456789abcdef");
    const std::string plain = xjvtest::randomBytes(50000, 3);
    const std::string whole = applyOnce(key, key, plain);

    ContentCipher cipher(key, key);
    std::string pieces = plain;
    std::mt19937 gen(11);
    // Pieces of 1 to 40 bytes end in the middle of blocks, so the cipher must keep the unused rest
    // of a keystream block for the next call. After a piece of 5 bytes, the next one starts with
    // keystream byte 5.
    for (std::size_t pos = 0; pos < pieces.size();) {
        const std::size_t n = std::min<std::size_t>(pieces.size() - pos, gen() % 40 + 1);
        auto* p = reinterpret_cast<std::uint8_t*>(pieces.data()) + pos;
        cipher.apply(p, p, n); // in place
        pos += n;
    }
    EXPECT_EQ(pieces, whole);
    // A cipher that changed nothing would pass the comparisons before and after this one.
    EXPECT_NE(whole, plain);
    EXPECT_EQ(applyOnce(key, key, whole), plain);
}

TEST(ContentCipher, CounterCarriesThroughTheWholeBlockAndWraps)
{
    const auto key = blockOf("k3y-for-counters");
    ContentCipher::Block allOnes;
    allOnes.fill(0xFF);
    ContentCipher::Block low32 {};
    for (int i = 12; i < 16; ++i)
        low32[i] = 0xFF;
    ContentCipher::Block low64 {};
    for (int i = 8; i < 16; ++i)
        low64[i] = 0xFF;
    ContentCipher::Block ascii = blockOf("QZRW7mh2Tb9xLk4V");

    // After the first block low32 carries into byte 11 and low64 into byte 7, while allOnes wraps
    // to sixteen zero bytes. A counter only 32 or 64 bits wide would differ from the second block
    // on.
    for (const auto& start : { allOnes, low32, low64, ascii }) {
        // Keystream of four blocks = the transform of zeros.
        const std::string stream = applyOnce(key, start, std::string(64, '\0'));
        ContentCipher::Block counter = start;
        for (int block = 0; block < 4; ++block) {
            EXPECT_EQ(stream.substr(block * 16, 16), aesBlock(key, counter)) << "block " << block;
            // A byte that turns from 0xFF to 0 passes the carry to the byte on its left; the first
            // byte that does not become 0 ends it. Running past byte 0 is the wrap.
            for (int i = 15; i >= 0; --i) { // big-endian increment
                if (++counter[i] != 0)
                    break;
            }
        }
    }
}

} // namespace
