#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <sodium.h>

#include "account/identity.h"
#include "infra/files.h"
#include "infra/words.h"

// The backup file's container, integers little-endian:
//   header   magic "QMBACKUP", version u16 (1), KDF u8 (1: Argon2id 1.3), 0 u8, opslimit u32,
//            memlimit u64, salt [16], account tag [32], hint length u16, hint (UTF-8),
//            secretstream header [24]
//   frames   ciphertext length u32, ciphertext: XChaCha20-Poly1305 secretstream chunks of at
//            most 64 KiB of plain text; the first binds the whole header as additional data, the
//            last carries the FINAL tag and nothing follows it
// The key: Argon2id of the password with the salt, then BLAKE2b of the phrase's entropy keyed
// with that, so the file opens only with both. The account tag (BLAKE2b of the user identifier)
// tells a phrase of another account from a wrong password without naming the account.
// The plain text is a list of entries: kind u8 (1 manifest, 2 file, 3 link), name length u16,
// name, size u64, bytes. A link is a symbolic link beside a file (an attachment's name with its
// extension): its bytes are the name of the file it points to, in the same folder; links come
// after the files.
//
// A file that is none of ours, damaged, cut or opened with the wrong key is refused in the
// client's language (the backup refusals); a failure to read or write the disk is a StoreError.
namespace qmcore::backupfile {

inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kTagBytes = 32;
inline constexpr std::size_t kChunkBytes = 64 * 1024;
inline constexpr std::size_t kMaxHintBytes = 256;
inline constexpr std::size_t kMaxNameBytes = 200;
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;

inline constexpr unsigned char kEntryManifest = 1;
inline constexpr unsigned char kEntryFile = 2;
inline constexpr unsigned char kEntryLink = 3;

// --- files ---

void writeAll(int fd, const unsigned char *data, std::size_t size);
// Reads up to size bytes; fewer only at the end of the file.
std::size_t readSome(int fd, unsigned char *data, std::size_t size);

// --- keys ---

struct Key
{
    SecretBytes<crypto_secretstream_xchacha20poly1305_KEYBYTES> bytes;
};

std::array<unsigned char, kTagBytes> accountTag(const std::string &userId);
Key deriveKey(const std::string &password,
    std::span<const unsigned char, words::kEntropyBytes> entropy, const unsigned char *salt,
    std::uint64_t ops, std::uint64_t mem);

// --- the header ---

struct Header
{
    std::uint64_t ops = 0;
    std::uint64_t mem = 0;
    std::array<unsigned char, kSaltBytes> salt {};
    std::array<unsigned char, kTagBytes> tag {};
    std::string hint;
    std::array<unsigned char, crypto_secretstream_xchacha20poly1305_HEADERBYTES> stream {};
    // The header's bytes as they stand in the file.
    std::vector<unsigned char> bytes;
};

// The header of a new file for the account: a fresh salt, the given limits and hint; the stream
// header is filled in when the stream starts (StreamWriter).
Header newHeader(const std::string &userId, const std::string &hint, std::uint64_t ops,
    std::uint64_t mem);
// Reads the header; refuses a file that is none of ours or damaged.
Header readHeader(int fd);
// Opens the file and reads its header; refuses a file that is missing or unreadable.
Header openHeader(const std::string &path, std::unique_ptr<Fd> &file);

// --- the encrypted stream ---

// Starts the stream and writes the header, its stream header filled in, to fd; then takes the
// plain text in frames.
class StreamWriter
{
public:
    StreamWriter(int fd, const Key &key, Header &header);
    ~StreamWriter();
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;

    void add(const unsigned char *data, std::size_t size);
    void add(const std::vector<unsigned char> &bytes) { add(bytes.data(), bytes.size()); }
    void finish();

private:
    void push(unsigned char tag);

    int _fd;
    const std::vector<unsigned char> &_ad;
    crypto_secretstream_xchacha20poly1305_state _state {};
    std::vector<unsigned char> _buffer;
    std::vector<unsigned char> _frame;
    bool _pushed = false;
};

// The plain text of a file whose header was read, frame by frame.
class StreamReader
{
public:
    StreamReader(int fd, const Key &key, const Header &header);
    ~StreamReader();
    StreamReader(const StreamReader &) = delete;
    StreamReader &operator=(const StreamReader &) = delete;

    // Exactly size bytes of plain text; a stream that ends first is damaged.
    void read(unsigned char *out, std::size_t size);
    // Whether the stream has ended here: no more plain text, the FINAL tag read and nothing
    // after it in the file.
    bool atEnd();

private:
    void pull();

    int _fd;
    const Header &_header;
    crypto_secretstream_xchacha20poly1305_state _state {};
    std::vector<unsigned char> _frame;
    std::vector<unsigned char> _plain;
    std::size_t _offset = 0;
    bool _pulled = false;
    bool _final = false;
};

// --- entries ---

void addEntryHead(StreamWriter &out, unsigned char kind, const std::string &name, std::uint64_t size);
// A file entry with the bytes of the file at path.
void addFile(StreamWriter &out, const std::string &name, const std::string &path);

struct EntryHead
{
    unsigned char kind = 0;
    std::string name;
    std::uint64_t size = 0;
};
// The head of the next entry; its size bytes follow in the stream.
EntryHead readEntryHead(StreamReader &in);

} // namespace qmcore::backupfile
