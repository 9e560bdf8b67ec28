#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The outcome of one secure-storage operation. A failure carries a text for the
// user that never contains the stored secret.
struct SecureStorageResult
{
    enum class Status {
        ok,
        unavailable, // no secure storage is reachable (no session bus, no keyring service)
        failed, // the storage answered with an error (locked, access denied, ...)
    };

    Status status = Status::ok;
    QString value; // a read's text; "" when there is no entry
    QString errorText; // why it failed; empty on success

    bool isOk() const { return status == Status::ok; }

    static SecureStorageResult success(QString value = {});
    static SecureStorageResult error(Status status, QString errorText);
};

// The platform's store of secrets: text items by key. There is no plain-file
// fallback anywhere behind this interface.
class SecureStorage
{
public:
    virtual ~SecureStorage() = default;

    // The item's text; status ok with "" when there is no such item.
    virtual QCoro::Task<SecureStorageResult> read(QString key) = 0;
    // Writes the item, replacing any earlier value.
    virtual QCoro::Task<SecureStorageResult> write(QString key, QString value) = 0;
    // Removes the item; removing an absent item is no error.
    virtual QCoro::Task<SecureStorageResult> remove(QString key) = 0;

    // The process-wide storage unless a test has set another one: the KeychainSecureStorage of
    // the application-data directory in use (PlatformPaths::appSupportDir), so that two
    // directories keep two identities.
    static SecureStorage &instance();
    // Replaces the process-wide storage (tests); nullptr restores the default.
    static void setInstance(SecureStorage *storage);
};

// Secure storage through QtKeychain: the Secret Service over the D-Bus session
// bus on Linux. Its insecure fallback is always off.
class KeychainSecureStorage : public SecureStorage
{
public:
    explicit KeychainSecureStorage(QString service);

    QString service() const { return _service; }

    // The service of an application-data directory's entries: the application's name
    // ("quillmere") for the platform's standard directory, where existing installs keep their
    // entry, and the name, ':' and the directory's canonical path for any other directory.
    static QString serviceFor(const QString &appDataDir);

    QCoro::Task<SecureStorageResult> read(QString key) override;
    QCoro::Task<SecureStorageResult> write(QString key, QString value) override;
    QCoro::Task<SecureStorageResult> remove(QString key) override;

private:
    QString _service;
};
