// The pictures avatars show: the CPU time of decoding a large kept picture for an 80 × 80
// circle, the first time and when the same screen opens again, and of refusing a picture too
// large to decode from its header. CPU time of this process (all threads), median of runs.
#include "PictureBytes.h"
#include "widgets/KeptPictures.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

template<typename F> double medianMs(int runs, F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMs();
        work(i);
        times.push_back(cpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int side = 8000;
    QImage big(side, side, QImage::Format_RGB32);
    big.fill(QColor(0x2e, 0x7d, 0x32));
    const QString bigPath = dir.filePath(QStringLiteral("big.png"));
    const QString hugePath = dir.filePath(QStringLiteral("huge.png"));
    if (!big.save(bigPath) || !writeFile(hugePath, PictureBytes::pngHeaderOnly(30000, 30000)))
        return 1;
    big = QImage();
    const QSize shown(80, 80);

    const double first = medianMs(3, [&](int) {
        KeptPictures::clearCache();
        KeptPictures::decode(bigPath, shown, KeptPictures::Shape::circle);
    });
    const double again = medianMs(9, [&](int) {
        // Three openings of a screen showing the picture.
        for (int opening = 0; opening < 3; ++opening)
            KeptPictures::decode(bigPath, shown, KeptPictures::Shape::circle);
    });
    const double refused = medianMs(9, [&](int) {
        KeptPictures::clearCache();
        KeptPictures::decode(hugePath, shown, KeptPictures::Shape::circle);
    });
    std::printf("%d x %d PNG, first decode for an 80 x 80 circle: %.1f ms CPU\n", side, side, first);
    std::printf("the same, three more openings (cached): %.3f ms CPU\n", again);
    std::printf("30000 x 30000 PNG refused from its header: %.3f ms CPU\n", refused);
    return 0;
}
