/*
 * The C interface of the local core.
 *
 * Texts cross as NUL-terminated UTF-8. Arguments are the caller's buffers: the core copies what it
 * needs and keeps no pointer after a call returns. A null argument counts as the empty text (or
 * the empty buffer). Every string returned is allocated with malloc(); the caller releases it with
 * free() (FreeCString does the same). Every entry point may be called from any thread, and none
 * lets an exception or a crash through.
 *
 * Answers of CallFunc, CallFuncComplex and RegisterAndInitC, and the "result" of every
 * "apiResponse" event, are envelopes: {"code": integer, "message": text, "data": value or null}.
 *
 * Codes:
 *     0    success
 *     400  bad parameters: wrong form, invalid JSON or UTF-8, a missing or mistyped key,
 *          a negative length or a null buffer with a non-zero length
 *     404  unknown method ("unknown method: <name>")
 *     409  not initialised: the public store before InitPublicC, the account before InitC or
 *          RegisterAndInitC
 *     412  a restore would leave another account's folder on this device; "keep_other_accounts"
 *          true restores beside it
 *     413  an asynchronous result too large for one event frame (65,535 bytes of body), or a file
 *          to send larger than 100 MiB
 *     423  a folder the account keeps its data in (or the network directory) belongs to another
 *          user or others may write to it: the account is not opened, and every call that needs
 *          it answers 423 with the folder named, until a start with safe folders
 *     429  too soon: the pre-key was rotated less than 24 hours ago ("too_soon:<H>h <M>m")
 *     500  internal failure (storage, crypto or an unexpected error); the message says which
 *     502  a fetched page or image could not be had (network error, time-out, too large, ...)
 *     503  a service this core does not run ("debug server not available")
 *     507  the account's local data is damaged: it was set aside (the message says where) and
 *          the next InitC starts with empty local data
 *     508  the disk of this device is full: nothing was written (the message says so, in the
 *          user's language)
 *
 * InitPublicC answers the event socket as {"type":"unix","address":<path>,"token":<hex>}, or
 * {"error":<text>} when it cannot start. CallFuncAsync and CallFuncComplexAsync always answer a
 * fresh, non-empty request identifier; the envelope follows as the event
 * apiResponse:{"request_id":<id>,"service_name":<method>,"result":<envelope>}.
 */
#ifndef QUILLMERE_CORE_H
#define QUILLMERE_CORE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QUILLMERE_CORE_API __attribute__((visibility("default")))
#else
#define QUILLMERE_CORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the account of a stored identity; false when the identity is refused or the store fails. */
QUILLMERE_CORE_API bool InitC(char *appSupportDir, char *appCacheDir, char *identity, bool flag);

/* Opens the public store and starts the event socket; answers the socket information. */
QUILLMERE_CORE_API char *InitPublicC(
    char *appSupportDir, char *appSetId, char *timeZoneName, bool flag);

/* Creates a new identity and account and opens it; the envelope's data is the identity text. */
QUILLMERE_CORE_API char *RegisterAndInitC(
    char *appSupportDir, char *appCacheDir, char *nickname, char *customServerURL, bool flag);

QUILLMERE_CORE_API void FreeCString(char *s);

QUILLMERE_CORE_API char *CallFunc(char *method, char *params);
QUILLMERE_CORE_API void CallFuncNoResp(char *method, char *params);
QUILLMERE_CORE_API char *CallFuncAsync(char *method, char *params);
QUILLMERE_CORE_API char *CallFuncComplex(
    char *method, char *params, unsigned char *buf, int32_t len);
QUILLMERE_CORE_API char *CallFuncComplexAsync(
    char *method, char *params, unsigned char *buf, int32_t len);

#ifdef __cplusplus
}
#endif

#endif /* QUILLMERE_CORE_H */
