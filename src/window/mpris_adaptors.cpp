#include "window/mpris_adaptors.h"

#include "window/mpris.h"

namespace tunelet::window {

MprisRootAdaptor::MprisRootAdaptor(MprisPlayer& player) : QDBusAbstractAdaptor(&player), player_(player) {}

void MprisRootAdaptor::Raise() { player_.Raise(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisPlayer& player)
    : QDBusAbstractAdaptor(&player), player_(player) {}

QString MprisPlayerAdaptor::playbackStatus() const { return player_.PlaybackStatus(); }
QString MprisPlayerAdaptor::loopStatus() const { return player_.LoopStatus(); }
void MprisPlayerAdaptor::setLoopStatus(const QString& status) { player_.SetLoopStatus(status); }
QVariantMap MprisPlayerAdaptor::metadata() const { return player_.Metadata(); }
qlonglong MprisPlayerAdaptor::position() const { return player_.Position(); }
bool MprisPlayerAdaptor::canPlay() const { return player_.CanPlay(); }
bool MprisPlayerAdaptor::canPause() const { return player_.CanPause(); }
bool MprisPlayerAdaptor::canSeek() const { return player_.CanSeek(); }

void MprisPlayerAdaptor::Pause() { player_.Pause(); }
void MprisPlayerAdaptor::PlayPause() { player_.PlayPause(); }
void MprisPlayerAdaptor::Stop() { player_.Stop(); }
void MprisPlayerAdaptor::Play() { player_.Play(); }
void MprisPlayerAdaptor::Seek(qlonglong Offset) { player_.Seek(Offset); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
  player_.SetPosition(TrackId, Position);
}

}  // namespace tunelet::window
