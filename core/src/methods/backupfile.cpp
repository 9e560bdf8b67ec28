/*
 * Writes and reads encrypted backup files: a plain header (magic, format version, Argon2id limits,
 * salt, account tag, hint, secretstream header) followed by length-prefixed secretstream frames.
 * newHeader lays out the header bytes with an empty slot for the stream header, and StreamWriter's
 * constructor fills that slot and writes the header. readHeader and openHeader parse and
 * bound-check the same layout, and StreamReader pulls frames, checking the first one against the
 * whole header. The key is Argon2id over the password, which then keys a generic hash of a context
 * string and the entropy. Inside the stream, each entry is a kind byte, a 2-byte name length, the
 * name and an 8-byte size, with file contents following.
 */
#include "methods/backupfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "infra/failpoint.h"
#include "infra/store.h"
#include "infra/text.h"
#include "infra/wording.h"

namespace qmcore::backupfile {

namespace {

using wording::Refusal;

// Every backup file starts with these eight bytes; readHeader refuses the file as not a backup
// when they differ.
constexpr unsigned char kMagic[8] = {'Q', 'M', 'B', 'A', 'C', 'K', 'U', 'P'};
constexpr unsigned char kKdfArgon2id = 1;
// One frame holds at most one plain chunk plus the secretstream authentication bytes; pull rejects
// any length prefix above this.
constexpr std::size_t kFrameBytes = kChunkBytes + crypto_secretstream_xchacha20poly1305_ABYTES;
// What a file may ask of the key derivation; more is refused rather than tried.
constexpr std::uint64_t kMaxOpsLimit = 16;
constexpr std::uint64_t kMaxMemLimit = std::uint64_t(1) << 30;

[[noreturn]] void failWith(Refusal refusal)
{
    wording::refuse(refusal);
}

// --- little-endian integers ---

template<class T> void putInt(std::vector<unsigned char> &out, T value)
{
    // Appends the low sizeof(T) bytes, least significant first, so a uint16_t 0x0102 becomes 02
    // 01; wider values given a narrower T lose their high bytes.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<unsigned char>(std::uint64_t(value) >> (8 * i)));
}

template<class T> T getInt(const unsigned char *bytes)
{
    // The inverse of putInt: byte i goes into bits 8*i, so {02, 01} reads back as 0x0102; the
    // caller must supply sizeof(T) readable bytes.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t(bytes[i]) << (8 * i);
    return static_cast<T>(value);
}

} // namespace

// --- files ---

void writeAll(int fd, const unsigned char *data, std::size_t size)
{
    // Loops because write may accept fewer bytes than asked; EINTR retries, and the failpoint
    // simulates a full disk with ENOSPC.
    while (size > 0) {
        ssize_t n = -1;
        if (failpoint::writeFails(fd))
            errno = ENOSPC;
        else
            n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Nothing written at all: the disk took no more.
            const int error = n < 0 ? errno : ENOSPC;
            throw StoreError(std::string("cannot write the file: ") + std::strerror(error),
                faultOfErrno(error), {});
        }
        data += n;
        size -= std::size_t(n);
    }
}

// Reads up to size bytes; fewer only at the end of the file.
std::size_t readSome(int fd, unsigned char *data, std::size_t size)
{
    // Short reads are retried until size bytes arrive or the file ends, and callers compare the
    // returned count to tell a truncated file from a complete one.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw StoreError(std::string("cannot read the file: ") + std::strerror(errno));
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

// --- keys ---

std::array<unsigned char, kTagBytes> accountTag(const std::string &userId)
{
    // The tag is an unkeyed generic hash of a fixed context plus the user id, so the header ties a
    // backup to one account without holding the id itself.
    static const char context[] = "quillmere backup account v1:";
    std::string message = std::string(context) + userId;
    std::array<unsigned char, kTagBytes> tag {};
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char *>(message.data()),
        message.size(), nullptr, 0);
    return tag;
}

Key deriveKey(const std::string &password, std::span<const unsigned char, words::kEntropyBytes> entropy,
    const unsigned char *salt, std::uint64_t ops, std::uint64_t mem)
{
    // Argon2id stretches the password with the file's salt and limits; its output then keys a hash
    // over the context and the entropy, so the key needs both the password and the entropy.
    SecretBytes<crypto_generichash_KEYBYTES_MAX> stretched;
    if (crypto_pwhash(stretched.data(), stretched.size(), password.data(), password.size(), salt,
            ops, std::size_t(mem), crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw StoreError("not enough memory to derive the backup key");
    static const char context[] = "quillmere backup key v1";
    std::array<unsigned char, sizeof context - 1 + words::kEntropyBytes> message {};
    std::memcpy(message.data(), context, sizeof context - 1);
    std::memcpy(message.data() + sizeof context - 1, entropy.data(), entropy.size());
    Key key;
    crypto_generichash(key.bytes.data(), key.bytes.size(), message.data(), message.size(),
        stretched.data(), stretched.size());
    // The message holds a copy of the entropy, so it is wiped before returning.
    sodium_memzero(message.data(), message.size());
    return key;
}

// --- the header ---

Header newHeader(const std::string &userId, const std::string &hint, std::uint64_t ops,
    std::uint64_t mem)
{
    Header header;
    header.ops = ops;
    header.mem = mem;
    header.hint = hint;
    // A fresh random salt per backup gives a different key each time, even for the same password
    // and entropy.
    randombytes_buf(header.salt.data(), header.salt.size());
    header.tag = accountTag(userId);
    std::vector<unsigned char> &bytes = header.bytes;
    // Layout: 8 magic, 2 version, 1 KDF id, 1 zero byte, 4 ops, 8 mem, salt, tag, 2 hint length,
    // hint, stream header; readHeader reads the same order.
    bytes.insert(bytes.end(), std::begin(kMagic), std::end(kMagic));
    putInt<std::uint16_t>(bytes, kFormatVersion);
    bytes.push_back(kKdfArgon2id);
    bytes.push_back(0);
    putInt<std::uint32_t>(bytes, std::uint32_t(header.ops));
    putInt<std::uint64_t>(bytes, header.mem);
    bytes.insert(bytes.end(), header.salt.begin(), header.salt.end());
    bytes.insert(bytes.end(), header.tag.begin(), header.tag.end());
    putInt<std::uint16_t>(bytes, std::uint16_t(hint.size()));
    bytes.insert(bytes.end(), hint.begin(), hint.end());
    // The stream header's place, filled when the stream starts.
    bytes.resize(bytes.size() + header.stream.size());
    return header;
}

Header readHeader(int fd)
{
    Header header;
    // Everything up to and including the hint length, whose value decides how much more to read.
    unsigned char fixed[8 + 2 + 1 + 1 + 4 + 8 + kSaltBytes + kTagBytes + 2];
    const std::size_t got = readSome(fd, fixed, sizeof fixed);
    // The check order picks the refusal: a 5-byte file or other magic is not a backup, while a
    // file that matches the magic but stops early is incomplete.
    if (got < sizeof kMagic || std::memcmp(fixed, kMagic, sizeof kMagic) != 0)
        failWith(Refusal::NotABackupFile);
    if (got != sizeof fixed)
        failWith(Refusal::BackupIncomplete);
    const unsigned char *at = fixed + sizeof kMagic;
    if (getInt<std::uint16_t>(at) != kFormatVersion)
        failWith(Refusal::BackupVersionUnsupported);
    at += 2;
    // Only Argon2id with a zero following byte is accepted.
    if (at[0] != kKdfArgon2id || at[1] != 0)
        failWith(Refusal::BackupDamaged);
    at += 2;
    header.ops = getInt<std::uint32_t>(at);
    at += 4;
    header.mem = getInt<std::uint64_t>(at);
    at += 8;
    // Limits below libsodium's minimums or above this file's caps count as damage and are refused
    // before any key derivation runs.
    if (header.ops < crypto_pwhash_OPSLIMIT_MIN || header.ops > kMaxOpsLimit
        || header.mem < crypto_pwhash_MEMLIMIT_MIN || header.mem > kMaxMemLimit)
        failWith(Refusal::BackupDamaged);
    std::memcpy(header.salt.data(), at, kSaltBytes);
    at += kSaltBytes;
    std::memcpy(header.tag.data(), at, kTagBytes);
    at += kTagBytes;
    const std::size_t hintBytes = getInt<std::uint16_t>(at);
    if (hintBytes > kMaxHintBytes)
        failWith(Refusal::BackupDamaged);
    header.hint.resize(hintBytes);
    if (readSome(fd, reinterpret_cast<unsigned char *>(header.hint.data()), hintBytes) != hintBytes
        || readSome(fd, header.stream.data(), header.stream.size()) != header.stream.size())
        failWith(Refusal::BackupIncomplete);
    if (!isValidUtf8(header.hint))
        failWith(Refusal::BackupDamaged);
    // The bytes are rebuilt from exactly what was read, so they match what newHeader wrote; any
    // change to them makes the first pull fail.
    header.bytes.assign(fixed, fixed + sizeof fixed);
    header.bytes.insert(header.bytes.end(), header.hint.begin(), header.hint.end());
    header.bytes.insert(header.bytes.end(), header.stream.begin(), header.stream.end());
    return header;
}

Header openHeader(const std::string &path, std::unique_ptr<Fd> &file)
{
    // The descriptor goes into the caller's pointer before any check, so it stays owned there when
    // a refusal is thrown; ENOENT means missing, any other failure unreadable.
    file = std::make_unique<Fd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file->get() < 0)
        failWith(errno == ENOENT ? Refusal::BackupFileMissing : Refusal::BackupFileUnreadable);
    struct stat info
    {
    };
    // S_ISREG turns away directories, devices and pipes.
    if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode))
        failWith(Refusal::BackupFileUnreadable);
    return readHeader(file->get());
}

// --- the encrypted stream ---

StreamWriter::StreamWriter(int fd, const Key &key, Header &header) : _fd(fd), _ad(header.bytes)
{
    // init_push generates the stream header into header.stream, which is copied into the slot
    // newHeader reserved at the end of header.bytes; the whole header is then written before any
    // frame.
    crypto_secretstream_xchacha20poly1305_init_push(&_state, header.stream.data(), key.bytes.data());
    std::memcpy(header.bytes.data() + header.bytes.size() - header.stream.size(),
        header.stream.data(), header.stream.size());
    writeAll(_fd, header.bytes.data(), header.bytes.size());
    _buffer.reserve(kChunkBytes);
    // Each frame on disk is a 4-byte little-endian ciphertext length followed by the ciphertext.
    _frame.resize(4 + kFrameBytes);
}

StreamWriter::~StreamWriter()
{
    sodium_memzero(&_state, sizeof _state);
}

// Fills the buffer and pushes each full chunk with tag 0; a partial chunk waits for more data or
// finish. With a 4-byte chunk, adding 10 bytes pushes two frames and keeps 2.
void StreamWriter::add(const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const std::size_t take = std::min(size, kChunkBytes - _buffer.size());
        _buffer.insert(_buffer.end(), data, data + take);
        data += take;
        size -= take;
        if (_buffer.size() == kChunkBytes)
            push(0);
    }
}

// Pushes what remains, possibly nothing, with the FINAL tag; the reader needs this frame to reach
// the end, so it must follow the last add.
void StreamWriter::finish()
{
    push(crypto_secretstream_xchacha20poly1305_TAG_FINAL);
}

void StreamWriter::push(unsigned char tag)
{
    unsigned long long length = 0;
    // Only the first frame carries the header as additional data, which authenticates the plain
    // header once for the whole stream.
    const bool first = !_pushed;
    crypto_secretstream_xchacha20poly1305_push(&_state, _frame.data() + 4, &length,
        _buffer.data(), _buffer.size(), first ? _ad.data() : nullptr, first ? _ad.size() : 0,
        tag);
    for (int i = 0; i < 4; ++i)
        _frame[i] = static_cast<unsigned char>(length >> (8 * i));
    writeAll(_fd, _frame.data(), 4 + std::size_t(length));
    // The plain chunk is wiped once it is encrypted and written.
    sodium_memzero(_buffer.data(), _buffer.size());
    _buffer.clear();
    _pushed = true;
}

StreamReader::StreamReader(int fd, const Key &key, const Header &header) : _fd(fd), _header(header)
{
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            &_state, header.stream.data(), key.bytes.data())
        != 0)
        failWith(Refusal::BackupDamaged);
    _frame.resize(kFrameBytes);
}

StreamReader::~StreamReader()
{
    sodium_memzero(&_state, sizeof _state);
    sodium_memzero(_plain.data(), _plain.size());
}

// Copies out of the current decrypted frame and pulls the next one when it runs out; asking for
// bytes past the FINAL frame is refused as incomplete.
void StreamReader::read(unsigned char *out, std::size_t size)
{
    while (size > 0) {
        if (_offset == _plain.size()) {
            if (_final)
                failWith(Refusal::BackupIncomplete);
            pull();
            continue;
        }
        const std::size_t take = std::min(size, _plain.size() - _offset);
        std::memcpy(out, _plain.data() + _offset, take);
        _offset += take;
        out += take;
        size -= take;
    }
}

// True only when the FINAL frame was reached, all its plaintext was consumed and no byte follows
// in the file; trailing bytes mark the file damaged.
bool StreamReader::atEnd()
{
    while (_offset == _plain.size() && !_final)
        pull();
    if (_offset != _plain.size())
        return false;
    unsigned char extra = 0;
    if (readSome(_fd, &extra, 1) != 0)
        failWith(Refusal::BackupDamaged);
    return true;
}

void StreamReader::pull()
{
    unsigned char lengthBytes[4];
    if (readSome(_fd, lengthBytes, 4) != 4)
        failWith(Refusal::BackupIncomplete);
    const std::size_t length = getInt<std::uint32_t>(lengthBytes);
    // A length between ABYTES (an empty chunk) and one full frame is accepted; anything else is
    // damage rather than a short file.
    if (length < crypto_secretstream_xchacha20poly1305_ABYTES || length > kFrameBytes)
        failWith(Refusal::BackupDamaged);
    if (readSome(_fd, _frame.data(), length) != length)
        failWith(Refusal::BackupIncomplete);
    // The previous frame's plaintext is wiped before the buffer is resized.
    sodium_memzero(_plain.data(), _plain.size());
    _plain.resize(length - crypto_secretstream_xchacha20poly1305_ABYTES);
    unsigned long long plainLength = 0;
    unsigned char tag = 0;
    const bool first = !_pulled;
    if (crypto_secretstream_xchacha20poly1305_pull(&_state, _plain.data(), &plainLength, &tag,
            _frame.data(), length, first ? _header.bytes.data() : nullptr,
            first ? _header.bytes.size() : 0)
        != 0)
        // The first frame fails for a wrong key (or an altered header); a later one only
        // when the file was changed.
        failWith(first ? Refusal::BackupPasswordWrong : Refusal::BackupDamaged);
    _plain.resize(std::size_t(plainLength));
    _offset = 0;
    _pulled = true;
    // After the FINAL frame, read refuses more data and atEnd stops pulling.
    _final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
}

// --- entries ---

void addEntryHead(StreamWriter &out, unsigned char kind, const std::string &name, std::uint64_t size)
{
    std::vector<unsigned char> head;
    head.push_back(kind);
    putInt<std::uint16_t>(head, std::uint16_t(name.size()));
    head.insert(head.end(), name.begin(), name.end());
    putInt<std::uint64_t>(head, size);
    out.add(head);
}

void addFile(StreamWriter &out, const std::string &name, const std::string &path)
{
    // O_NOFOLLOW refuses a symlink at the path, and the fstat on the opened descriptor checks that
    // the same file is regular.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw StoreError("cannot read " + name + " for the backup");
    // The size is fixed from fstat before reading: a file that shrinks meanwhile throws, and bytes
    // added after the fstat are left out.
    addEntryHead(out, kEntryFile, name, std::uint64_t(info.st_size));
    std::vector<unsigned char> buffer(kChunkBytes);
    std::uint64_t left = std::uint64_t(info.st_size);
    while (left > 0) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(left, buffer.size()));
        if (readSome(file.get(), buffer.data(), want) != want)
            throw StoreError(name + " changed while it was backed up");
        out.add(buffer.data(), want);
        left -= want;
    }
}

EntryHead readEntryHead(StreamReader &in)
{
    EntryHead head;
    in.read(&head.kind, 1);
    unsigned char lengthBytes[2];
    in.read(lengthBytes, 2);
    const std::size_t length = getInt<std::uint16_t>(lengthBytes);
    // A zero-length or overlong name marks the stream as damaged; the kind byte is not checked
    // here.
    if (length == 0 || length > kMaxNameBytes)
        failWith(Refusal::BackupDamaged);
    head.name.resize(length);
    in.read(reinterpret_cast<unsigned char *>(head.name.data()), length);
    unsigned char sizeBytes[8];
    in.read(sizeBytes, 8);
    head.size = getInt<std::uint64_t>(sizeBytes);
    return head;
}

} // namespace qmcore::backupfile
