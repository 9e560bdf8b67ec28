#pragma once

#include "identity/security/QrCamera.h"

#include <memory>

// The QR scanner's camera through Qt Multimedia (QCamera in a QMediaCaptureSession).
std::unique_ptr<QrCamera> makeQtQrCamera(QObject *parent = nullptr);
