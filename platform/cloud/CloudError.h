#pragma once

#include "cloud/CloudRecord.h"
#include "foundation/QVError.h"

#include <QtCore/QMap>

#include <memory>
#include <optional>

namespace qv {

// An error of the cloud record service. Codes are the service's own and stable: callers
// decide on retries and conflicts by them.
class CloudError
{
public:
    static inline const QString errorDomain = QStringLiteral("CKErrorDomain");
    enum Code
    {
        InternalError = 1,
        PartialFailure = 2,
        NetworkUnavailable = 3,
        NotAuthenticated = 9,
        ServiceUnavailable = 6,
        RequestRateLimited = 7,
        UnknownItem = 11,
        InvalidArguments = 12,
        ServerRecordChanged = 14,
        AssetFileNotFound = 16,
        OperationCancelled = 20,
        ChangeTokenExpired = 21,
        BatchRequestFailed = 22,
        ZoneBusy = 23,
        ZoneNotFound = 26,
        LimitExceeded = 27,
        UserDeletedZone = 28, // the zone a change token belongs to was deleted (and maybe made again)
    };

    CloudError() = default;
    CloudError(int code, QString message) : m_code(code), m_message(std::move(message)) {}

    bool isSet() const { return m_code != 0; }
    explicit operator bool() const { return isSet(); }
    int code() const { return m_code; }
    const QString& message() const { return m_message; }

    // Seconds the service asks the caller to wait before trying again; negative when it said
    // nothing.
    double retryAfter() const { return m_retryAfter; }
    void setRetryAfter(double seconds) { m_retryAfter = seconds; }

    // The error this one wraps (an internal error names the real cause a few levels down).
    const CloudError* underlying() const { return m_underlying.get(); }
    void setUnderlying(const CloudError& error) { m_underlying = std::make_shared<CloudError>(error); }

    // A partial failure: the error of each record that failed, by record name.
    const QMap<QString, CloudError>& partialErrors() const { return m_partialErrors; }
    void setPartialError(const QString& recordName, const CloudError& error)
    {
        m_partialErrors.insert(recordName, error);
    }

    // A conflict: the record as the service holds it and the one that was sent.
    const std::optional<CloudRecord>& serverRecord() const { return m_serverRecord; }
    const std::optional<CloudRecord>& clientRecord() const { return m_clientRecord; }
    void setConflict(const CloudRecord& server, const CloudRecord& client)
    {
        m_serverRecord = server;
        m_clientRecord = client;
    }

    // The error as the rest of the system reports errors; the wrapped one, when there is one,
    // under "underlying" ({domain, code, message}).
    QVError toQVError() const;

private:
    int m_code = 0;
    QString m_message;
    double m_retryAfter = -1;
    std::shared_ptr<CloudError> m_underlying;
    QMap<QString, CloudError> m_partialErrors;
    std::optional<CloudRecord> m_serverRecord;
    std::optional<CloudRecord> m_clientRecord;
};

} // namespace qv
