/*
 * Builds the JSON parameters of the core's media methods and sends every one asynchronously,
 * passing on an optional timeout in seconds. The callers may leave that timeout unset, except for
 * uploadAvatar, which must state it.
 */
#include "libso/api/Media.h"

namespace CoreApi::Media {

using CoreCall::Params;
namespace M = CoreMethod::Media;

Json LinkPreviewQuery::toJson() const
{
    return Params<M::fetchLinkPreview>().set("url", url).json();
}

Json AvatarUpload::toJson() const
{
    return Params<M::uploadAvatar>().set("local_file_path", localFilePath).json();
}

Json PitchShift::toJson() const
{
    // The factor is wrapped in Json as a double; a request left at its default sends 1.0.
    return Params<M::pitchShift>()
        .set("input_path", inputPath)
        .set("factor", Json(factor))
        .set("output_path", outputPath)
        .json();
}

QCoro::Task<Json> fetchLinkPreview(const LinkPreviewQuery &query, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::fetchLinkPreview>(query.toJson(), timeoutSeconds);
}

QCoro::Task<Json> downloadAvatar(const QString &url, std::optional<int> timeoutSeconds)
{
    // The address itself, not a JSON object, is the parameter; the static_assert stops the build
    // if this method is not declared to take plain text.
    static_assert(CoreCall::takesText<M::downloadAvatar>);
    return CoreCall::async<M::downloadAvatar>(url, timeoutSeconds);
}

QCoro::Task<Json> downloadPreview(const QString &url, std::optional<int> timeoutSeconds)
{
    // The same compile-time check on the text parameter as in downloadAvatar.
    static_assert(CoreCall::takesText<M::downloadPreview>);
    return CoreCall::async<M::downloadPreview>(url, timeoutSeconds);
}

QCoro::Task<Json> uploadAvatar(const AvatarUpload &upload, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::uploadAvatar>(upload.toJson(), timeoutSeconds);
}

QCoro::Task<Json> pitchShift(const PitchShift &request, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::pitchShift>(request.toJson(), timeoutSeconds);
}

} // namespace CoreApi::Media
