#pragma once

#include "models/StartSendChatAssetReq.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "services/ConversationContext.h"

// One picked picture of the send sheet, with whether it goes in original quality.
struct ImageSendItem
{
    QString file;
    bool original = false;
};

// The picture send sheet: the picked files as thumbnails, one "Original" switch that sets
// every picture's own flag, and Send. Send starts one send per picture, side by side; a
// picture not sent in original quality goes as a reduced copy
// (FileService::reducedQualityCopy). Each failed send says why on the page.
class ImageSendPreviewSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ConversationContext *chatState READ chatState WRITE setChatState NOTIFY
            chatStateChanged)
    Q_PROPERTY(QStringList files READ files WRITE setFiles NOTIFY filesChanged)
    Q_PROPERTY(int count READ count NOTIFY filesChanged)
    Q_PROPERTY(QString headerText READ headerText NOTIFY textsChanged)
    Q_PROPERTY(QString sendText READ sendText NOTIFY textsChanged)
    Q_PROPERTY(bool allOriginal READ allOriginal NOTIFY allOriginalChanged)

public:
    explicit ImageSendPreviewSheetState(QObject *parent = nullptr);

    ConversationContext *chatState() const { return _chatState; }
    void setChatState(ConversationContext *state);
    QStringList files() const { return _files; }
    // Fixed once set: the count does not change while the sheet is open.
    void setFiles(const QStringList &files);
    int count() const { return int(_files.size()); }
    QString headerText() const;
    QString sendText() const;
    bool allOriginal() const { return _allOriginal; }
    // One per file, in the picker's order, made once with the files.
    const QList<ImageSendItem> &items() const { return _items; }

    // The switch, and with it every item: an absent value counts as off.
    Q_INVOKABLE void toggleAllOriginal(const QVariant &value = QVariant());
    // Send (the view closes the sheet first). Answers whether sends were started.
    Q_INVOKABLE bool send();
    // The gallery over the picked files at index.
    Q_INVOKABLE void openGallery(QQuickItem *caller, int index);

    // The requests that send() starts, in order.
    QList<StartSendChatAssetReq> requests() const;

signals:
    void chatStateChanged();
    void filesChanged();
    void textsChanged(); // the header and the send button, for the count and the language
    void allOriginalChanged();

private:
    static QCoro::Task<> sendOne(
        StartSendChatAssetReq request, QPointer<ConversationContext> chat, QString cacheDir);

    QPointer<ConversationContext> _chatState;
    QStringList _files;
    QList<ImageSendItem> _items;
    bool _filesSet = false;
    bool _allOriginal = false;
};
