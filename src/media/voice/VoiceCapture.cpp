/*
 * Writes recorded sound into a WAV file and chooses which recorder the program makes.
 * WavFileWriter opens a new file behind a 44-byte header with zero sizes, counts the bytes each
 * append writes, and on finish trims the data to whole frames and rewrites the header.
 * makeVoiceCapture uses the factory set by setVoiceCaptureFactory when one is set, otherwise the
 * voice media part's recorder.
 */
#include "media/voice/VoiceCapture.h"

#include "media/voice/VoiceMedia.h"
#include "medialib/MediaModule.h"
#include "medialib/WavHeader.h"

#include <QFile>

struct WavFileWriter::File
{
    QFile file;
};

WavFileWriter::WavFileWriter() = default;

WavFileWriter::~WavFileWriter()
{
    if (isOpen())
        finish();
}

bool WavFileWriter::open(const QString &path, int sampleRate, int channels)
{
    _file = std::make_unique<File>();
    _file->file.setFileName(path);
    _dataBytes = 0;
    // A file of that name is never replaced.
    if (!_file->file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || _file->file.write(wavHeader(sampleRate, channels, 0)) != 44) {
        // On failure the writer is left closed, so later appends write nothing and finish returns
        // false.
        _file.reset();
        return false;
    }
    _sampleRate = sampleRate;
    _channels = channels;
    return true;
}

bool WavFileWriter::append(const char *data, qint64 size)
{
    // Appending zero bytes succeeds even when closed; a closed writer or negative size fails.
    if (!isOpen() || size <= 0)
        return size == 0;
    const qint64 written = _file->file.write(data, size);
    if (written > 0)
        _dataBytes += written;
    return written == size;
}

bool WavFileWriter::finish()
{
    if (!isOpen())
        return false;
    // Whole frames only.
    const qint64 frame = qint64(_channels) * 2;
    // Example: one channel gives 2-byte frames, so 1001 data bytes become 1000 and the file is cut
    // to 44 + 1000.
    const qint64 whole = _dataBytes - _dataBytes % frame;
    bool ok = true;
    if (whole != _dataBytes)
        ok = _file->file.resize(44 + whole);
    _dataBytes = whole;
    ok = ok && _file->file.seek(0)
        && _file->file.write(wavHeader(_sampleRate, _channels, quint32(whole))) == 44;
    // Flush runs even when an earlier step failed.
    ok = _file->file.flush() && ok;
    _file->file.close();
    _file.reset();
    return ok;
}

bool WavFileWriter::isOpen() const
{
    return _file && _file->file.isOpen();
}

namespace {

VoiceCaptureFactory &captureFactory()
{
    static VoiceCaptureFactory f;
    return f;
}

} // namespace

std::unique_ptr<VoiceCapture> makeVoiceCapture(QObject *parent)
{
    if (captureFactory())
        return captureFactory()(parent);
    return mediaPart<VoiceMedia>().makeVoiceCapture(parent);
}

void setVoiceCaptureFactory(VoiceCaptureFactory f)
{
    captureFactory() = std::move(f);
}
