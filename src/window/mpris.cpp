#include "window/mpris.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <charconv>
#include <string>

#include "window/mpris_adaptors.h"

namespace tunelet::window {
namespace {

using player::Operation;

// RequestName's flag and answers, as the bus daemon defines them.
constexpr unsigned kDoNotQueue = 4;
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kExists = 3;
constexpr unsigned kAlreadyOwner = 4;

QDBusMessage BusCall(const char* method, const QString& name) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
  call << name;
  return call;
}

std::int32_t Number(const std::string& text) {
  std::int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The player's properties that change while it runs, each with its reader and the group whose
// listener publishes it: Current reads them, Publish signals their changes, Register takes their first
// values.
struct ChangingProperty {
  const char* name;
  MprisPlayer::Changes group;
  QVariant (*read)(const MprisPlayer&);
};
using Changes = MprisPlayer::Changes;
const ChangingProperty kChanging[] = {
    {"PlaybackStatus", Changes::kState, [](const MprisPlayer& p) -> QVariant { return p.PlaybackStatus(); }},
    {"Metadata", Changes::kState, [](const MprisPlayer& p) -> QVariant { return p.Metadata(); }},
    {"LoopStatus", Changes::kLoop, [](const MprisPlayer& p) -> QVariant { return p.LoopStatus(); }},
    {"CanPlay", Changes::kAbilities, [](const MprisPlayer& p) -> QVariant { return p.CanPlay(); }},
    {"CanPause", Changes::kAbilities, [](const MprisPlayer& p) -> QVariant { return p.CanPause(); }},
    {"CanSeek", Changes::kAbilities, [](const MprisPlayer& p) -> QVariant { return p.CanSeek(); }},
};

}  // namespace

MprisPlayer::MprisPlayer(player::Player& player, player::Controls& controls, QWidget& window,
                         std::function<bool()> blocked)
    : player_(player),
      controls_(controls),
      window_(window),
      blocked_(std::move(blocked)),
      adaptor_(new MprisPlayerAdaptor(*this)) {
  new MprisRootAdaptor(*this);  // owned by this object, as Qt D-Bus finds its adaptors
  player_.ListenState(
      [this](Operation operation, const player::PlayerState& state) { OnOperation(operation, state); });
  // The control models tell what can be used; the core's report tells what the player is doing.
  controls_.cmdPlay.Enabled.Listen([this](bool) { Publish(Changes::kAbilities); });
  controls_.cmdPause.Enabled.Listen([this](bool) { Publish(Changes::kAbilities); });
  controls_.slrTimeBar.Enabled.Listen([this](bool) { Publish(Changes::kAbilities); });
  controls_.mnuRepeat.Checked.Listen([this](bool) { Publish(Changes::kLoop); });
  // Nothing tells when a modal box comes or goes, but every box is a window that is shown and hidden.
  QCoreApplication::instance()->installEventFilter(this);
}

MprisPlayer::~MprisPlayer() { Unregister(); }

// --- what each call reaches in the core ---------------------------------------------------------

void MprisPlayer::Raise() {
  if (!blocked_()) ShowNormal(window_);  // the notification-area icon's left press
}
void MprisPlayer::Play() { RunIf(controls_.cmdPlay, &player::Player::Play); }
void MprisPlayer::Pause() { RunIf(controls_.cmdPause, &player::Player::Pause); }
void MprisPlayer::PlayPause() {
  if (player_.State().blnPlaying) {
    Pause();
  } else {
    Play();
  }
}
void MprisPlayer::Stop() { RunIf(controls_.cmdStop, &player::Player::Stop); }

void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
  if (!track_ || trackId != TrackId()) return;
  if (positionUs < 0 || positionUs > qlonglong{player_.State().lngLength} * 1000) return;
  SeekTo(positionUs / 1000);
}

// From the position this object shows, so that two seeks between ticks add up.
void MprisPlayer::Seek(qlonglong offsetUs) {
  std::int64_t target = std::int64_t{PositionMs()} + offsetUs / 1000;
  if (target < 0) target = 0;
  if (target > player_.State().lngLength) return;
  SeekTo(target);
}

void MprisPlayer::SetLoopStatus(const QString& status) {
  if (blocked_()) return;
  const bool on = controls_.mnuRepeat.Checked;
  if ((status == QLatin1String("Track") && !on) || (status == QLatin1String("None") && on)) {
    player_.ToggleRepeat();
  }
}

void MprisPlayer::RunIf(const player::Control& control, void (player::Player::*operation)()) {
  if (blocked_() || !control.Enabled) return;
  (player_.*operation)();
}

void MprisPlayer::SeekTo(std::int64_t place) {
  if (blocked_() || !controls_.slrTimeBar.Enabled) return;
  controls_.slrTimeBar.SetValue(static_cast<int>(place));
  player_.SliderClick();
}

// --- what the player is doing, from the operation that ran ---------------------------------------

void MprisPlayer::OnOperation(Operation operation, const player::PlayerState& state) {
  std::optional<std::int32_t> seeked;
  switch (operation) {
    case Operation::kReset:
      status_ = Status::kStopped;
      track_.reset();
      // The label reads 0 from here on, whatever an earlier file's last tick read.
      seekTarget_ = 0;
      break;
    case Operation::kOpenFile:
      if (controls_.cmdPlay.Enabled) {
        track_ = Track{++loads_, QString::fromStdString(controls_.txtDispFpath.Text.Get()), state.lngLength};
      }
      break;
    case Operation::kPlay:
      status_ = Status::kPlaying;
      endReached_ = false;
      break;
    case Operation::kPause:
      status_ = Status::kPaused;
      break;
    case Operation::kStop:
      status_ = Status::kStopped;
      break;
    case Operation::kPositionTick:
      seekTarget_.reset();
      // Ten times a second: only reaching the end changes what is published (the position is read
      // when asked, never sent).
      if (endReached_ || state.lngPosition < state.lngLength) return;
      endReached_ = true;
      break;
    case Operation::kSliderClick:
      seeked = Number(state.strSeekTo);
      // Playback that was asked for goes on from the new place, away from the end.
      if (state.blnPlaying) endReached_ = false;
      break;
    case Operation::kRewindToStart:
      seeked = 0;
      break;
    case Operation::kSeekToEnd:
      seeked = state.lngLength;
      break;
    case Operation::kRepeatRestart:
      status_ = Status::kPlaying;
      endReached_ = false;
      seeked = 0;
      break;
    case Operation::kClosePopup:
    case Operation::kSliderPress:
    case Operation::kSliderRelease:
    case Operation::kToggleRepeat:
    case Operation::kRepeatTick:
      break;
  }
  if (seeked) seekTarget_ = seeked;
  Publish(Changes::kState);
  if (seeked) SendSeeked(*seeked);
}

// --- the properties ------------------------------------------------------------------------------

QString MprisPlayer::PlaybackStatus() const {
  if (status_ == Status::kPaused) return QStringLiteral("Paused");
  if (status_ == Status::kPlaying && !endReached_) return QStringLiteral("Playing");
  return QStringLiteral("Stopped");
}

QString MprisPlayer::LoopStatus() const {
  return controls_.mnuRepeat.Checked ? QStringLiteral("Track") : QStringLiteral("None");
}

std::int32_t MprisPlayer::PositionMs() const {
  return seekTarget_ ? *seekTarget_ : player_.State().lngPosition;
}

qlonglong MprisPlayer::Position() const { return qlonglong{PositionMs()} * 1000; }

QDBusObjectPath MprisPlayer::TrackId() const {
  if (!track_) return QDBusObjectPath(QLatin1String(kNoTrack));
  return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/tunelet/track/%1").arg(track_->number));
}

// Built once a track, as every position tick publishes the state again.
QVariantMap MprisPlayer::Metadata() const {
  const int track = track_ ? track_->number : 0;
  if (metadataTrack_ == track) return metadata_;
  metadataTrack_ = track;
  metadata_ = {{QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId())}};
  if (track_) {
    metadata_.insert(QStringLiteral("mpris:length"), qlonglong{track_->length} * 1000);
    metadata_.insert(QStringLiteral("xesam:title"), QFileInfo(track_->path).fileName());
    metadata_.insert(QStringLiteral("xesam:url"),
                     QString::fromUtf8(QUrl::fromLocalFile(track_->path).toEncoded()));
  }
  return metadata_;
}

// --- a box coming or going ---------------------------------------------------------------------

bool MprisPlayer::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::Hide) PublishAbilitiesSoon();
  return false;
}

void MprisPlayer::PublishAbilitiesSoon() {
  if (abilitiesPending_) return;
  abilitiesPending_ = true;
  // A box counts as modal only once its show event has gone by.
  QTimer::singleShot(0, this, [this] {
    abilitiesPending_ = false;
    Publish(Changes::kAbilities);
  });
}

// --- the bus -------------------------------------------------------------------------------------

void MprisPlayer::Publish(Changes group) {
  QVariantMap changed;
  for (const ChangingProperty& property : kChanging) {
    if (property.group != group) continue;
    const QString name = QLatin1String(property.name);
    const QVariant value = property.read(*this);
    if (published_.value(name) == value) continue;
    published_.insert(name, value);
    changed.insert(name, value);
  }
  if (changed.isEmpty() || !bus_) return;
  QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  signal << QLatin1String(kPlayerInterface) << changed << QStringList();
  bus_->send(signal);
}

void MprisPlayer::SendSeeked(std::int32_t place) {
  if (bus_) emit adaptor_->Seeked(qlonglong{place} * 1000);
}

void MprisPlayer::Register(QDBusConnection bus) {
  if (bus_ || !bus.isConnected()) return;
  if (!bus.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportAdaptors)) return;
  bus_ = bus;
  for (const ChangingProperty& property : kChanging) {
    published_.insert(QLatin1String(property.name), property.read(*this));
  }
  RequestName(QLatin1String(kServiceName));
}

void MprisPlayer::RequestName(const QString& name) {
  QDBusMessage call = BusCall("RequestName", name);
  call << kDoNotQueue;
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, name, bus = *bus_](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<unsigned> reply = *w;
            if (reply.isError()) return;
            const unsigned answer = reply.value();
            const bool granted = answer == kPrimaryOwner || answer == kAlreadyOwner;
            if (!bus_) {
              // Unregistered while the bus was still answering: the name goes straight back.
              if (granted) QDBusConnection(bus).asyncCall(BusCall("ReleaseName", name));
              return;
            }
            if (granted) {
              ownedName_ = name;
            } else if (answer == kExists && name == QLatin1String(kServiceName)) {
              RequestName(name + QStringLiteral(".instance") +
                          QString::number(QCoreApplication::applicationPid()));
            }
          });
}

void MprisPlayer::Unregister() {
  if (!bus_) return;
  bus_->unregisterObject(QLatin1String(kObjectPath));
  if (!ownedName_.isEmpty()) bus_->asyncCall(BusCall("ReleaseName", ownedName_));
  bus_.reset();
  ownedName_.clear();
}

}  // namespace tunelet::window
