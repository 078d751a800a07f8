// The player as the desktop's media controls see it (media keys, panels, lock screens, playerctl):
// MPRIS 2 on the session bus, the object /org/mpris/MediaPlayer2 under the name
// org.mpris.MediaPlayer2.tunelet. Each call reaches the one core operation of the control it stands
// for, under that control's rules; the properties show the core's state and control models, and their
// change signals go out from the core's state listener and the models' listeners, never on a timer.
//
// Threads: the window's event thread only. Nothing here waits on the bus: the name is asked for and
// given back without waiting for the answer, and every signal goes out without a reply.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>

#include "player/controls.h"
#include "player/player.h"
#include "window/tray_icon.h"

class QWidget;

namespace tunelet::window {

class MprisPlayerAdaptor;

class MprisPlayer : public QObject {
 public:
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.tunelet";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
  static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
  static constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

  // The groups of changing properties, each published by one listener: the core's state
  // (PlaybackStatus, Metadata), repeat (LoopStatus), and what the controls allow (CanPlay, CanPause,
  // CanSeek).
  enum class Changes { kState, kLoop, kAbilities };

  // `player`, `controls` and `window` must outlive this object. While `blocked` is true (one of our
  // boxes or the dialog is up) calls and property sets do nothing, and CanPlay, CanPause and CanSeek
  // read false, with their change signals as a box comes and goes.
  MprisPlayer(player::Player& player, player::Controls& controls, QWidget& window,
              std::function<bool()> blocked = ModalBoxUp);
  ~MprisPlayer() override;

  // Puts the object on `bus` and asks for the name, with ".instance<pid>" appended when another
  // program holds it. On a bus that is not connected nothing happens.
  void Register(QDBusConnection bus);
  // Takes the object off the bus and gives the name back; also done on destruction.
  void Unregister();
  // The name asked for last, once the bus has granted it; empty before.
  const QString& OwnedName() const { return ownedName_; }

  // org.mpris.MediaPlayer2
  void Raise();
  // org.mpris.MediaPlayer2.Player
  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Seek(qlonglong offsetUs);
  void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
  QString PlaybackStatus() const;
  QString LoopStatus() const;
  void SetLoopStatus(const QString& status);
  QVariantMap Metadata() const;
  qlonglong Position() const;
  // What its control allows, and nothing while a box is up.
  bool CanPlay() const { return !blocked_() && controls_.cmdPlay.Enabled; }
  bool CanPause() const { return !blocked_() && controls_.cmdPause.Enabled; }
  bool CanSeek() const { return !blocked_() && controls_.slrTimeBar.Enabled; }

 protected:
  // A window shown or hidden anywhere in the program may be a box coming or going.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Status { kStopped, kPlaying, kPaused };
  struct Track {
    int number = 0;  // counts loads, for the track id
    QString path;
    std::int32_t length = 0;
  };

  void OnOperation(player::Operation operation, const player::PlayerState& state);
  // Runs `operation` when no box is up and `control` is enabled, as a press on the control would.
  void RunIf(const player::Control& control, void (player::Player::*operation)());
  // Moves the bar to `place` and runs Slider click, as a click there would.
  void SeekTo(std::int64_t place);
  std::int32_t PositionMs() const;
  QDBusObjectPath TrackId() const;
  // Sends PropertiesChanged for those of the group whose value differs from the last one sent.
  void Publish(Changes group);
  void SendSeeked(std::int32_t place);
  void RequestName(const QString& name);
  // Once the window that was shown or hidden is in place, the Can* properties that changed go out.
  void PublishAbilitiesSoon();

  player::Player& player_;
  player::Controls& controls_;
  QWidget& window_;
  std::function<bool()> blocked_;
  MprisPlayerAdaptor* adaptor_;

  Status status_ = Status::kStopped;
  bool endReached_ = false;                 // a position tick has read the length since the last Play
  std::optional<std::int32_t> seekTarget_;  // where the last seek went, until the next tick reads
  std::optional<Track> track_;              // what the last successful Open file took
  int loads_ = 0;
  mutable QVariantMap metadata_;  // Metadata() of track number metadataTrack_ (0: none)
  mutable int metadataTrack_ = -1;

  std::optional<QDBusConnection> bus_;
  QString ownedName_;
  QVariantMap published_;
  bool abilitiesPending_ = false;
};

}  // namespace tunelet::window
