// The Qt image-format plugin for BMP files: Qt asks it before its own
// handler for files named .bmp or .dib, and for any file whose bytes begin
// as one; the handler it makes reads and writes through the one door.
#pragma once

#include <QtGui/QImageIOPlugin>

namespace bmpqt {

class BmpImagePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "bmp_plugin.json")

  public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

}  // namespace bmpqt
