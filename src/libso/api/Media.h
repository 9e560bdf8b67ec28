#pragma once

#include "libso/CoreCall.h"

#include <tuple>

// Pictures and sound the core fetches, keeps, uploads or changes for the client.
namespace CoreApi::Media {

struct LinkPreviewQuery
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Media::fetchLinkPreview;
    QString url;
    Json toJson() const;
};

struct AvatarUpload
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Media::uploadAvatar;
    QString localFilePath;
    Json toJson() const;
};

struct PitchShift
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Media::pitchShift;
    QString inputPath;
    double factor = 1.0;
    QString outputPath;
    Json toJson() const;
};

using ParamTypes = std::tuple<LinkPreviewQuery, AvatarUpload, PitchShift>;

// The answers are envelopes ({code, message, data}) as the core wrote them.
QCoro::Task<Json> fetchLinkPreview(const LinkPreviewQuery &query, std::optional<int> timeoutSeconds = {});
template<typename T>
QCoro::Task<RespData<T>> fetchLinkPreview(const LinkPreviewQuery &query,
    std::function<T(const Json &)> converter, std::optional<int> timeoutSeconds = {})
{
    return CoreCall::asyncResp<CoreMethod::Media::fetchLinkPreview, T>(
        query.toJson(), std::move(converter), timeoutSeconds);
}
// The kept copy of the picture at an address.
QCoro::Task<Json> downloadAvatar(const QString &url, std::optional<int> timeoutSeconds = {});
QCoro::Task<Json> downloadPreview(const QString &url, std::optional<int> timeoutSeconds = {});
QCoro::Task<Json> uploadAvatar(const AvatarUpload &upload, std::optional<int> timeoutSeconds);
QCoro::Task<Json> pitchShift(const PitchShift &request, std::optional<int> timeoutSeconds = {});

} // namespace CoreApi::Media
