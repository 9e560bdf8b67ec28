/*
 * Backs the QR display screen. copyLink puts the link on the clipboard and shows a toast;
 * saveToGallery only reports the platform as unsupported, naming the kernel type, e.g.
 * "unsupported platform: linux".
 */
#include "QrDisplayPageState.h"

#include "gen_l10n/L10n.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSysInfo>

QrDisplayPageState::QrDisplayPageState(QObject *parent) : QObject(parent) { }

void QrDisplayPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void QrDisplayPageState::copyLink(const QString &link)
{
    // The toast shows even when no clipboard is available.
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    showInfoToast(_page, L10n::instance().tr().inviteLinkCopied());
}

QString QrDisplayPageState::unsupportedPlatformText()
{
    return QStringLiteral("unsupported platform: ") + QSysInfo::kernelType();
}

void QrDisplayPageState::saveToGallery()
{
    showErrorToast(_page, unsupportedPlatformText(), std::chrono::milliseconds(2000));
}
