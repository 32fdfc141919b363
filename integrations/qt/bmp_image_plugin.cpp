#include "integrations/qt/bmp_image_plugin.h"

#include "integrations/qt/bmp_image_handler.h"

namespace bmpqt {

QImageIOPlugin::Capabilities BmpImagePlugin::capabilities(QIODevice* device,
                                                          const QByteArray& format) const {
    // A name of ours is taken at its word, as Qt's own plugins take theirs;
    // without one, the bytes decide.
    if (format == "bmp" || format == "dib") return CanRead | CanWrite;
    if (!format.isEmpty() || !device || !device->isOpen()) return {};
    Capabilities can;
    if (device->isReadable() && BmpImageHandler::CanRead(device)) can |= CanRead;
    if (device->isWritable()) can |= CanWrite;
    return can;
}

QImageIOHandler* BmpImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new BmpImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("bmp") : format);
    return handler;
}

}  // namespace bmpqt
