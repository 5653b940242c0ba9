#pragma once
// The one main window. It owns the working state of the current subject and
// the whole user interface; the other parts of the program reach both
// through MainWindow::instance and the members below.
//
// Member functions are grouped by area, each group naming the file that
// defines it. The state follows the functions: first the working state,
// then the controls, each null until its builder creates it (as a child of
// the window, so Qt's parent ownership deletes it).

#include "compositing/pipeline.h"
#include "files/decoding_ahead.h"
#include "files/newcomer_arrivals.h"
#include "files/shot_place.h"
#include "frame/product_variant.h"
#include "frame/settings_file.h"
#include "output/export_folder.h"
#include "viewport/mask_layers.h"

#include <vg/colour/colour_table.h>
#include <vg/colour/display_profile.h>
#include <vg/core/image_access.h>
#include <vg/core/pixel.h>
#include <vg/data/packet.h>
#include <vg/frame/app_nap_manager.h>
#include <vg/frame/main_window.h>
#include <vg/image/image_unified.h>
#include <vg/ipc/ipc_v2.h>
#include <vg/lut/lut_rgba_variable.h>
#include <vg/ml/ml_integration.h>
#include <vg/widgets/colorpicker.h>
#include <vg/widgets/message_box.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <lcms2.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QCloseEvent;
class QEvent;
class QMoveEvent;
class QGridLayout;
class QHBoxLayout;
class QKeyEvent;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class hv_dialog_saving;
class scene_image;
struct paired_step;
struct folder_pairs;
class QLabel;
namespace output {
struct save_job;
struct result_fingerprint;
class result_writer;
}  // namespace output
class vg_dial;
class vg_dial_text;
class vg_graphics_view;
class vg_graphics_view_external;
class vg_graphics_view_navigation;
class widget_theme;

namespace chroma_key_export {
struct key_settings;
}

namespace vg {
class black_white_point_optimizer;
class button_dark;
class checkbox;
class combobox;
class fader_medium;
class fader_normal;
class fader_small;
class label;
class lineedit;
class radio;
class scoped_timer;
class widget_fold;
}  // namespace vg

class MainWindow : public vg::main_window {
    Q_OBJECT

public:
    // ---- Construction: app/main_window/construction.cpp ----
    explicit MainWindow(QWidget* parent);

    // The one window; set by the constructor before the views are built and
    // never cleared.
    static inline MainWindow* instance = nullptr;

    // Window size for the available screen area, and whether the window is
    // moved to (10, 10) because the screen is narrower than its minimum.
    struct initial_placement {
        QSize size;
        bool move_to_corner;
    };
    static initial_placement initial_geometry(QRect const& available);
    // Whether stored window-geometry bytes hold every field Qt reads: Qt
    // applies a cut-off record as if the missing fields were zero.
    static bool stored_geometry_is_whole(QByteArray const& bytes);

    // Test seams, set by tests before they build a window; the program never
    // sets them. `variant` replaces the built variant, `arguments` the
    // process arguments.
    struct construction_seams {
        std::optional<product_variant> variant;
        std::optional<QStringList> arguments;
    };
    static inline construction_seams test_seams;

    // The variant a new window takes and the arguments it reads.
    static product_variant_flags chosen_variant();
    static QStringList process_arguments();

    // The 500 ms automation tick; stopped first when the window goes.
    QTimer* half_second_timer = nullptr;

    // ---- Closing and destruction: app/main_window/closing.cpp ----
    ~MainWindow() override;
    void closeEvent(QCloseEvent* event) override;
    // Set by the controller's "Quit": nobody is there to answer "Save
    // current image?", so the close takes its default answer, also when
    // the question was up already.
    bool close_unattended = false;
    // The close saved the subject shown, and its side file with it.
    bool side_file_written_at_close = false;
    // A close is under way (its question and its save let events run).
    bool close_running = false;
    // The close was made: the window goes, and nothing more is taken up.
    bool closed = false;
    // A close asked for (the person's Ctrl+Q or the window's button, the
    // controller's "Quit") while something holds it is made once nothing
    // does: never dropped, and never inside a wait of another action, whose
    // window it would take away under it. It is held by an action under way
    // (a subject change, a save, the folder export, the delete), by a window
    // of the person's that runs an event loop of its own (a dialog, a box),
    // and by a close already under way, which it joins.
    bool close_held() const;
    void close_when_free();
    bool close_pending = false;
    bool close_attempt_scheduled = false;
    // The controller's "Quit": the person's windows are closed as Cancel,
    // boxes are logged from now on, and the program ends once the close,
    // which saves the subject shown with Auto Save on, has been made.
    void quit_for_controller();
    // Closes the dialogs and boxes of the person's that are open (as
    // Cancel), the saving dialog excepted.
    void cancel_person_windows();
    std::optional<vg::message_box::unattended_scope> quitting_unattended;

    // ---- Actions in one piece: app/main_window/subject_change.cpp ----
    // A step, a thumbnail, an open button, "LoadFiles", a hot-folder pair,
    // a save, the folder export, the delete and the close each change the
    // window in several moves, and their waits (exiftool, the writers, a
    // box for the person) let events run. While one is under way the
    // controller's calls wait in the server's queue (but for the questions
    // and the "Quit" that passes_when_busy lets through), a close waits,
    // and the hot folder takes nothing up: each then meets the whole
    // subject arrived at (or the one kept), never half of one.
    class subject_change {
    public:
        explicit subject_change(MainWindow& window);
        ~subject_change();
        subject_change(subject_change const&) = delete;
        subject_change& operator=(subject_change const&) = delete;

    private:
        MainWindow& window;
    };
    // The controller's calls that run while an action holds the others:
    // "Query" (it acts on nothing, and "IsBusy" is asked exactly then), in
    // order, and "DoAction" "Quit", also ahead of the calls held (it only
    // asks for the close, which waits for what holds it and stops a folder
    // export at its next subject).
    static bool passes_when_busy(QString const& command, QVariantMap const& arguments);
    static bool is_controller_quit(QString const& command, QVariantMap const& arguments);
    int subject_changes_running = 0;
    // The command queue was paused by an action (not by the start-up); the
    // end of the last releases it.
    bool queue_paused_for_subject_change = false;
    // Held back until the change has ended.
    bool newcomer_after_subject_change = false;
    bool subject_changing() const { return subject_changes_running > 0; }
    // The subject left, whole, when a pair load stopped half-way (one of
    // its shots could not be taken): the shot already replaced is loaded
    // back, the side file with it, so that no later save writes one
    // subject's photo under another's mask shot.
    void restore_subject(QString const& photo_file, QString const& mask_file);
    // The photo and then the mask shot of one subject, as the thumbnails
    // and "LoadFiles" take them; a pair that cannot be loaded whole leaves
    // the subject that was there. True when both came in.
    bool load_subject_pair(QString const& photo_file, QString const& mask_file, bool photo_recompose,
                           bool photo_auto_save_allowed);

    // Stops the automation tick and blocks the folder watcher, so that the
    // event processing of the brush save's exiftool wait starts no work on
    // a window being torn down.
    void stop_background_work();

    // Test seam: runs where the destructor saves the current subject, after
    // stop_background_work(); the program never sets it.
    static inline std::function<void(MainWindow&)> test_seam_exit_save;

    // ---- Remote start: app/remote/remote_start.cpp ----
    // Switches to remote mode when the first argument is "--enable-remote";
    // returns false when the server could not listen (the box was shown).
    bool start_remote_mode(QStringList const& arguments);
    // Lets commands queued during construction run.
    void release_remote_queue();
    // The remote-control server could not start: the window is not usable
    // and start-up ends with status 1.
    bool remote_start_failed = false;

    // ---- Remote commands: app/remote/remote_commands.cpp ----
    // Registers the seven commands on ipc_server, before it starts.
    void register_remote_commands();
    void ipc_do_action(vg::ipc::IPCFunctionArgsType const& args);
    void ipc_set_path(QVariantMap const& args);
    void ipc_load_files(QVariantMap const& args);
    void ipc_set_brush(QVariantMap const& args);
    void ipc_save_brush(QVariantMap const& args);
    QVariant ipc_query(QVariantMap const& args) const;
    QVariant ipc_save_before_folder_switch(QVariantMap const& args) const;

    // ---- Picked colour to the controller: app/remote/picked_color.cpp ----
    // Sends a colour picked in remote mode to the controller's colour
    // variable ("SetMetadata"); a failed answer shows a warning box.
    void on_color_picked(QColor color);
    void on_set_metadata_reply(vg::ipc_v2_response* response);
    // The text of a "SetMetadata" reply code other than 0.
    static QString set_metadata_reply_text(int code);

    // ---- Command-line files: app/files/command_line_files.cpp ----
    // The files named after the program name (and "--enable-remote") that
    // the loaders get: one existing file is the photo; of two or more, the
    // first two must exist and the one sorting first by code units is the
    // photo, the other the mask; anything else loads nothing. Paths are
    // absolute, so no name reaches exiftool as an option.
    struct command_line_choice {
        QString photo;
        QString mask;
    };
    static command_line_choice choose_command_line_files(QStringList const& arguments);
    // What the constructor chose from the process arguments for the loaders.
    command_line_choice command_line_files;

    // ---- Photo and mask loading: app/files/image_loading.cpp ----
    // Flags, in order: recompose afterwards, (not read), load the side file
    // (load_photo only outside the photo-and-mask variant), allow auto-save.
    // A file that cannot be opened is asked about; Cancel puts the previous
    // path, time and image back. load_mask is true when the mask was loaded.
    void load_photo(QString path, bool recompose, bool unused, bool with_brush, bool auto_save_allowed);
    bool load_mask(QString path, bool recompose, bool unused, bool with_brush, bool auto_save_allowed);
    // Tells the display-profile helper which screen shows the window.
    void moveEvent(QMoveEvent* event) override;
    // A file that keeps growing is waited for this long, then loaded as it is.
    std::chrono::milliseconds loading_size_wait_limit{60000};
    // After the memory ran out while a subject was taken in
    // (app/files/memory_shortfall.cpp): no picture, layer, path or side file
    // of it is left, so nothing saves half a subject.
    void let_go_of_subject();
    // The loads' steps after the path has settled and the watch has moved.
    void take_in_photo(QString const& path, bool is_folder, bool recompose, bool with_brush, bool auto_save_allowed,
                       vg::scoped_timer& timer);
    bool take_in_mask(QString const& path, bool is_folder, bool recompose, bool with_brush, bool auto_save_allowed);

    // ---- Folder listing: app/files/folder_listing.cpp (files/folder_listing.h) ----
    // Removes the .brush side files (suffix compared in lower case); the
    // other entries keep their order.
    static void filter_out_brush(QList<QFileInfo>& list);

    // ---- Folder stepping: app/files/folder_stepping.cpp ----
    // Flags: load the neighbour, recompose, save the side file first
    // (always when with_brush is clear), step backwards, load the side file
    // (photos: outside the photo-and-mask variant; masks: load_mask's brush
    // flag). True when a step was made. A load that fails or is cancelled
    // leaves the path field and the folder on the file the window holds.
    // `target`: the file a step of a pair moves to, chosen from the pairing
    // of both folders (empty: the neighbour in the folder's listing).
    bool photo_next_or_prev(bool load, bool recompose, bool save, bool backwards, bool with_brush,
                            QString const& target = QString());
    bool mask_next_or_prev(bool load, bool recompose, bool save, bool backwards, bool with_brush,
                           QString const& target = QString());
    bool photo_next(bool load, bool recompose, bool save, bool with_brush);
    bool photo_previous(bool load, bool recompose, bool save, bool with_brush);
    bool mask_next(bool load, bool recompose, bool save, bool with_brush);
    bool mask_previous(bool load, bool recompose, bool save, bool with_brush);
    // The photo panel's arrows: photo and mask move as a pair, also when
    // both lie in one folder; recomposes once at the end.
    void on_previous_photo_clicked();
    void on_next_photo_clicked();
    void step_pair(bool backwards);
    // The shots a step of step_pair would load (none where the step would
    // not load a pair of files it can name beforehand).
    std::vector<image_file_loading::shot_to_decode> shots_of_step(bool backwards) const;
    // How the shots of the folders shown pair, from one listing of each
    // taken now: every way of choosing a subject goes by it. None outside
    // the photo-and-mask variant, without both path fields, or when a
    // folder lists nothing.
    std::optional<folder_pairs> pairs_of_shown_folders() const;
    // Loads exactly this photo and mask shot through the step chains (the
    // photo, then the mask shot), without saving or recomposing. A shot
    // that cannot be loaded leaves the window with the subject it held.
    // True when the window holds the pair.
    bool step_to_pair(QString const& photo, QString const& mask, bool with_brush);
    // The words for shots a step or the export passes over for want of a
    // partner (empty when there are none).
    QString unpaired_shots_text(paired_step const& step) const;
    // Names shots passed over once in words, in the log and in a notice
    // over the view that does not stop the person: again only when the set
    // differs from the one named last.
    void name_passed_over(std::vector<QString> const& shots);
    // Logs the shots, all of them, when one of them was not named before;
    // true when it did.
    bool log_passed_over(std::vector<QString> const& shots);
    // A key that makes no step: says why over the view, every time, with
    // the shots in question (a handful, the log names all).
    void say_no_step(std::vector<QString> const& unpaired, QString const& why);
    // Tells the person in words over the view (no box); empty hides it.
    void show_pairing_notice(QString const& text);
    std::set<QString> passed_over_named;
    QString passed_over_folders;
    QLabel* pairing_notice = nullptr;
    // A step stopped after it had saved the subject it was leaving (the next
    // one could not be loaded): that save stands for the subject's next
    // leave while the result stays the same. A save the person asks for
    // ends it. `leaving_save_whole`: the last save of a subject left that
    // was written in the background had all its files written.
    // The same for the hot folder when the pair it left the subject for
    // could not be taken up: `leaving_save_subject` is the subject (see
    // shown_subject_key) whose save of a leave was last handed to the writer.
    void keep_stopped_step_save();
    bool stopped_step_save_kept = false;
    bool leaving_save_whole = false;
    QString leaving_save_subject;
    // The subject shown, by its paths and by the files they gave when it was
    // loaded: a folder replaced under its name gives a new subject the same
    // paths, and must not pass for the one saved before it.
    QString shown_subject_key() const;
    // The shots the loads that follow will take, decoded side by side from
    // here on: a batch (shots_ahead) decoding or holding one of them stays
    // for those loads; any other is let go and these are started.
    void decode_ahead(std::vector<image_file_loading::shot_to_decode> const& shots);
    // A photo and its mask shot about to be loaded one after the other are
    // decoded side by side from here on; their loads take the pictures.
    void decode_pair_ahead(QString const& photo_file, QString const& mask_file);
    // Once a subject is opened (command line, thumbnail, the last session),
    // the one a step forward opens is decoded while the user looks at it, as
    // after a step.
    void decode_next_pair_ahead();
    // While the user looks at a subject, the next one in the direction of
    // the last step is decoded (see files/decoding_ahead.h).
    image_file_loading::decoding_ahead shots_ahead;

    // ---- Photo panel actions: app/main_window/photo_panel_actions.cpp ----
    // Connects the photo panel's controls (the open buttons have no member);
    // the two automation switches first, before their start state is set.
    void connect_photo_panel_switches();
    void connect_photo_panel_actions(QAbstractButton* open_photo, QAbstractButton* open_lut);
    void on_open_photo_clicked();
    void on_open_mask_clicked();
    void on_shift_photo_up_clicked();
    void on_shift_photo_down_clicked();
    void on_shift_photo_left_clicked();
    void on_shift_photo_right_clicked();
    void on_reset_photo_shift_clicked();
    void on_detect_newcomer_toggled();
    void on_auto_save_toggled();
    void on_ignore_orientation_toggled(bool checked);
    void on_open_lut_clicked();
    void on_reset_lut_clicked();
    void on_lut_disabled_toggled();
    void on_photo_scale_changed(float value);
    void on_lut_intensity_changed();
    // The open dialogs of photo, mask and LUT: QFileDialog::getOpenFileName,
    // or the test seam when it is set (the program never sets it).
    QString ask_open_file_name(QString const& caption, QString const& start, QString const& filter);
    static inline std::function<QString(QString const& caption, QString const& start, QString const& filter)>
        test_seam_open_dialog;
    // ---- Watched folders: app/files/watched_folders.cpp ----
    // Rebuilds the known-file sets from the photo and mask folders: every
    // file there now is known, only later arrivals are new.
    void refresh_detect_newcomer_list();
    // Puts a folder under watch, trying up to `tries` times, 100 ms apart,
    // with pending events run after each failed try.
    void add_newcomer_path_with_retry(QString const& path, int tries);
    // Takes a folder off the watch (a loader switching folders).
    void remove_newcomer_path(QString const& path);
    // The files of a watched folder that can be newcomers: image files only,
    // no hidden files, folders, links or side files; full paths.
    static std::set<QString> newcomer_listing(QString const& folder);
    // The path under which that listing holds the folder's entry `name`.
    static std::optional<QString> newcomer_listing_path(QString const& folder, QString const& name);
    // The folders the program put under watch. The watcher drops a deleted
    // folder from its own list at once, so the upkeep looks here.
    std::vector<QString> newcomer_watched_folders;
    // Set while the upkeep runs: the retries run events, and a timer tick
    // among them must not start a second walk.
    bool newcomer_upkeep_running = false;
    // The folder a watched name gave when it was put under watch (device and
    // inode), and the one a vanished name gave when it went, with whether
    // its drive went with it or it was deleted: a name that gives another
    // folder now is watched again at once, and the shots in it are new.
    // A drive may give a new folder the inode number of one deleted (ext4
    // does at once): the generation and the birth time, where both sides
    // have one, tell the two apart (files/same_shot.h, the one rule of the
    // same folder and the same shot).
    using folder_identity = file_identity::identity;
    std::map<QString, folder_identity> watched_identities;
    // A seen shot by its content as the drive gives it: size and
    // modification time to the nanosecond (no inode: a card's files may get
    // others at each mount), with its name in its folder (same_shot.h).
    // Taken when the known sets are listed and when the detector takes a
    // shot up.
    using shot_stamp = same_shot::stamp;
    std::map<QString, shot_stamp> known_stamps;
    void stamp_seen_shot(QString const& path);
    // Stamps the listed shots of `folder` (paths as its listing gives them).
    void stamp_listed(QString const& folder, std::set<QString> const& listed);
    // The shots a watched folder held as seen when it went, by name, with
    // their stamps where taken.
    using shots_held = std::map<QString, std::optional<shot_stamp>>;
    shots_held held_as_seen(QString const& folder) const;
    // Folders that gave a watched name and left it (renamed away, covered
    // by a mount, a link turned from them, gone with the name) by what they
    // are, with the shots they held as seen and the names of their shots
    // that were waiting for a partner then: one that comes back under the
    // name, whatever brings it, is known again (the shots it held stay
    // seen, every other shot in it is new). A folder deleted is not kept: a
    // new one may be given its inode number.
    struct folder_seen {
        folder_identity identity;
        std::set<QString> waiting;
        shots_held held;
    };
    std::vector<folder_seen> folders_seen;
    void remember_folder_seen(QString const& folder, folder_identity const& identity, shots_held const& held);
    struct vanished_folder {
        std::optional<folder_identity> identity;
        bool with_its_drive = false;
        bool deleted = false;
        shots_held held;
    };
    std::map<QString, vanished_folder> vanished_folders_as;
    // What a folder under a watched name is, against the one that had the
    // name: the very folder; one the drive cannot tell from it (no
    // generation or birth time, or a card mounted again with other inode
    // numbers): its shots are judged one by one by their stamps; another.
    using folder_return = same_shot::folder_verdict;
    // Puts the folder the name gives now under watch in place of the one
    // watched under it. Another folder: the known-file sets forget the
    // name's files and the detector looks. Else the shots in `held` (as
    // they were: stamps alike) count as seen, and every other shot is new.
    void watch_again(QString const& folder, folder_return judged, shots_held held);
    // Test seam: replaces the watcher's addPath; the program never sets it.
    static inline std::function<bool(QFileSystemWatcher&, QString const&)> test_seam_add_watch_path;

    // ---- Newcomer detector: app/files/newcomer_detector.cpp ----
    // Unblocks the watcher's signals (end of a detector run).
    void unblock_newcomer_watcher();
    // The end of an AI mask the detector scheduled for `new_file`.
    void on_newcomer_ai_mask_done(QString const& new_file, bool run_again);
    // An AI mask scheduled by the detector has not completed yet; the
    // watcher stays blocked until it has.
    bool newcomer_ai_mask_pending = false;
    // Set while the detector loads a photo: the brush loader then starts no
    // AI mask of its own, the detector asks for the one it needs.
    bool hold_auto_ai_mask = false;
    // Whether the new shots are whole yet. Its reports run the detector
    // when nothing else holds it back (a run, an AI mask, the watcher's
    // signals blocked while the window goes).
    newcomer_arrivals arrivals{[this] {
                                   if (newcomer_run_active)
                                       newcomer_look_again = true;
                                   else if (!newcomer_watcher.signalsBlocked())
                                       newcomer_detector();
                               },
                               [this] { qtimer_every_half_second(); }};
    // A run is going; something may have arrived since it listed the folders.
    bool newcomer_run_active = false;
    bool newcomer_look_again = false;
    // The subject the detector last left (paths and files), saved then.
    QString newcomer_left_subject;
    // New shots the detector has seen and not processed yet. A watched
    // folder that vanishes and comes back keeps them new.
    std::set<QString> newcomer_pending;
    // The next detector run, started from the event loop once the one that
    // took up a subject has ended (more may be waiting).
    void schedule_newcomer_run();
    QTimer newcomer_next_run;
    // A subject the detector left is being written in the background; the
    // run that finds nothing more to take collects it.
    bool newcomer_writing = false;
    // The subjects the detector took up last (photo, mask shot; oldest
    // first): they show the session's own order and delay, by which new
    // shots pair. And the new photos named once as left without their
    // mask shot, a newer subject being whole.
    std::deque<std::pair<QString, QString>> newcomer_taken;
    std::set<QString> newcomer_left_waiting;
    // The thumbnails the side files of the strip's folder hold are read as
    // their buttons are first painted (thumbnail_strip.cpp), a few at a
    // time from the event loop, not all when the folder is opened: a folder
    // of thousands of subjects costs neither the time nor the memory of
    // thumbnails nobody scrolls to. `key` is a thumbnail_key.
    void want_side_file_thumbnail(QString const& key);
    void read_wanted_side_file_thumbnails();
    // Keys asked for since the folder was opened, and those still to read.
    std::set<QString> side_file_thumbnails_asked;
    std::vector<QString> side_file_thumbnails_wanted;
    QTimer side_file_thumbnail_timer;
    // A listing of a folder (`list`, under `key`: the folder and what else
    // the listing depends on) made earlier, as long as the folder is
    // followed for its entries (newcomer_arrivals) and nothing was created,
    // deleted or renamed in it since, the folder itself the same; else
    // `list` lists it now (watched_folders.cpp). With `path_of` (the path
    // under which the listing holds an entry of that name, when it can hold
    // it), a listing is brought up to date by the entries the kernel reported
    // changed instead: an arrival in the hot folder costs a look at the
    // shots that came, not a listing of the thousands already there.
    struct folder_stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::array<long long, 4> times{};
        bool operator==(folder_stamp const& other) const
        {
            return device == other.device && inode == other.inode && times == other.times;
        }
    };
    struct listing_kept {
        std::uint64_t changes = 0;
        folder_stamp stamp;
        std::set<QString> paths;
    };
    std::set<QString> kept_listing(QString const& folder, QString const& key,
                                   std::function<std::set<QString>()> const& list,
                                   std::function<std::optional<QString>(QString const&)> const& path_of = {});
    bool bring_up_to_date(QString const& folder, listing_kept& listing, std::uint64_t changes,
                          folder_stamp const& stamp,
                          std::function<std::optional<QString>(QString const&)> const& path_of);
    std::map<QString, listing_kept> kept_listings;

    // ---- Brush side files: app/files/brush_files.cpp ----
    // Writes the current subject's side file (`path` empty: the one of the
    // image path field); keep_image: an existing file keeps its picture.
    void save_brush(bool keep_image, QString const& path);
    // The settings record of the window's current state.
    vg::packet make_brush_settings(bool with_thumbnail);
    // Restores the subject's state from its side file (`path` empty: the one
    // of the image path field), or starts it from the kept, fallback or a
    // neutral brush layer.
    void load_brush(bool apply_auto_optimize, QString path);
    bool should_load_fallback_brush();
    // Part of the side file last read could not be used (picture, record,
    // polygons or thumbnail): it is not written back unless the user changes
    // something.
    bool brush_read_incomplete = false;
    // The shot the side file belongs to (the mask shot in the photo-and-mask
    // variant, else the photo), as it lay when it was loaded: its side file
    // is written beside it wherever its folder is now, never beside another
    // shot that took its path.
    brush_file::shot_place side_file_shot;
    // The shot (its path) whose name another picture took, and whose strokes
    // were kept aside (or let go at the person's word): not asked again
    // until a subject is loaded.
    QString side_file_kept_aside_for;

    // ---- Thumbnail strip: app/main_window/thumbnail_strip.cpp ----
    // Rebuilds the strip from the listings of the photo and mask folders,
    // one button per photo (photo and mask pair); nothing is decoded.
    void update_thumbnails();
    // Opens the path's folder for the thumbnails its side files hold: they
    // go into brush_cache as their buttons are painted; a folder is read
    // once, until another one is opened.
    void load_thumbnails(QString const& path);
    // A strip button: leaves the current subject and loads the pair.
    void on_thumbnail_clicked(QString const& photo, QString const& mask);
    // Scrolls the current photo's button into view.
    void on_thumbnail_strip_built();

    // ---- LUT loading: app/files/lut_loading.cpp ----
    // Loads the user LUT, the reader chosen by the path's ending (".vglut",
    // ".cube", else .3dl; case-sensitive). The file shown in le_file_lut is
    // not read again while its time stays unchanged, so callers may ask at
    // every photo change. An empty path unloads; a missing file asks Retry or
    // Cancel; a refused file shows "Error" and keeps the LUT and the table.
    void load_lut(QString const& path);
    // No LUT: empty path field and "path_lut", the LUT back to the identity
    // of its edge length, the table rebuilt.
    void unload_lut();
    // Expands `lut` into `lut_full`, the table the compositing applies.
    void calc_lut_full();

    // ---- Panels: app/main_window/panels.cpp ----
    // A new open fold titled `title`; its builder fills a content grid and
    // then hands both to add_panel.
    static vg::widget_fold* make_panel_fold(QString const& title);
    // Installs the filled content grid as the fold's body and puts the fold,
    // inside its frame (without top edge when `topless`), into the panel
    // column at the panel width.
    void add_panel(QVBoxLayout* column, vg::widget_fold* fold, QGridLayout* content, bool topless = false);

public slots:
    // The 500 ms tick: watched folders that vanished leave the watch and are
    // watched again once they are back (watched_folders.cpp).
    void qtimer_every_half_second();
    // New shots in the watched folders are paired, loaded and saved
    // (newcomer_detector.cpp).
    void newcomer_detector();

    // Header captions that only mean something over a background image:
    // "Shift" and "Scale" of the Photo panel, the colour-correction captions
    // of the Mask panel. Shown when `display` is set and the main view shows
    // the background image, hidden otherwise.
    void display_shift_scale(bool display);
    void display_shift_scale();
    void display_color_correction(bool display);
    void display_color_correction();

public:
    // ---- Navigator panel: app/main_window/panel_navigator.cpp ----
    void add_navigation_cell(QVBoxLayout* column);
    // Plus and Ctrl+plus step the zoom in to the next item of the zoom box,
    // minus and Ctrl+minus out to the previous one.
    void add_zoom_shortcuts();
    void zoom_step_in();
    void zoom_step_out();
    // The brightness knob's value: the viewports' background grey.
    void on_background_color_changed(float value);
    void on_external_view_clicked();
    void on_pick_color_clicked();
    // 100 % keeping the view's position.
    void on_zoom_1_1_clicked();
    // The zoom and view centre the last session stored, read where the
    // constructor's settings restore ends, before the first image build
    // stores the current ones.
    struct stored_view_state {
        float zoom = 1.0f;
        QPointF centre;
    };
    stored_view_state stored_view() const;
    // Queued once construction is complete, so that it sees the files
    // loaded meanwhile: the stored zoom and view centre come back once the
    // window has its size.
    void queue_view_restore(stored_view_state stored);
    void restore_view(stored_view_state const& stored);

    // ---- Photo panel: app/main_window/panel_photo.cpp ----
    void add_photo_cell(QVBoxLayout* column);
    // The band operations' worker count the settings ask for: the custom
    // count when it is enabled and at least 1 (at most 100), else the
    // hardware threads.
    static int configured_core_count(QSettings const& store);

    // ---- Photo placement over the background: app/main_window/photo_placement.cpp ----
    // Scale of the photo over the background image (1: the photo spans the
    // background's width), keeping the photo's centre. Saves the settings
    // first, on every call.
    void set_photo_scale(float scale);
    // A scale given while no view image was composed, applied (without
    // moving the offsets) by the first image update that composes one.
    std::optional<float> pending_photo_scale;
    void apply_pending_photo_scale();
    // The scene items paint with the offsets copied here.
    void update_photo_offset() const;
    // The largest scale at which the whole photo fits into a background of
    // that size, centred; the pending offsets and their counters follow.
    void place_photo_to_fit(QSize background_size);
    // Offsets to zero, then the fit placement over the shown background.
    void reset_photo_placement();

    // ---- View modes: app/main_window/view_modes.cpp ----
    void on_view_photo_clicked();
    void on_view_mask_clicked();
    void on_view_background_clicked();
    void on_view_composite_clicked();
    void on_view_output_clicked();
    // Gives the main view a new scene rectangle without a jump: the visible
    // region and the remembered centre scale with the rectangle's diagonal.
    void set_main_scene_rect(QRectF rect);
    // The centre set_main_scene_rect keeps, shared by all windows; empty
    // until its first call.
    static inline std::optional<QPointF> center_old;
    // Test seam: runs where a view switch recomposes; the program never sets it.
    static inline std::function<void()> test_seam_view_recomposed;

    // ---- Header commands and helpers: app/main_window/commands.cpp ----
    void on_reset_clicked();
    void on_save_folder_clicked();
    // The log window's "multithreading" command.
    void toggle_multithreading();
    void reset_mask_shift(bool recompose);
    void update_histogram();
    // The body of zoom_changed: the zoom box's text and the zoom fader.
    void display_zoom();

    // ---- Zoom and fit of the views: app/viewport/view_zoom.cpp ----
    // Sets the main view's scale to percent / 100 (an invalid value: 100).
    void zoom(float percent);
    // Refits the views to the shown picture; `fit_main` also fits the main
    // view, between 10 % and 10000 %.
    void fit(bool fit_main);
    // A resized window refits the views (not the main view's zoom).
    void resizeEvent(QResizeEvent* event) override;

    // ---- Mask panel: app/main_window/panel_mask.cpp ----
    void add_mask_cell(QVBoxLayout* column);
    // Connects the panel's controls to their handlers, in the panel's order.
    void connect_mask_cell(QAbstractButton* reset_shift, QAbstractButton* clear_markings);
    // Escape: no tool or mode checked, no polygon selected, no full screen.
    void install_escape_shortcut();
    void on_escape();

    // ---- Mask panel handlers: app/main_window/panel_mask_handlers.cpp ----
    void on_shift_mask_up_clicked();
    void on_shift_mask_down_clicked();
    void on_shift_mask_left_clicked();
    void on_shift_mask_right_clicked();
    void on_reset_mask_shift_clicked();
    void on_key_green_clicked();
    void on_key_blue_clicked();
    void on_key_red_clicked();
    void on_mask_fold_state_changed(bool open);
    void on_chroma_factor_changed();
    void on_desaturate_key_changed();
    void on_calculate_ai_mask_clicked();
    void on_auto_ai_mask_toggled();
    void on_calculate_ai_folder_clicked();
    void on_auto_optimize_toggled();
    void on_optimizer_knot_moved();
    void on_optimizer_timer_timeout();
    void on_optimizer_midrange_moved();
    void on_shrink_mask_toggled();
    void on_aspect_ratio_toggled();
    void on_aspect_numerator_changed();
    void on_aspect_denominator_changed();
    void on_black_brush_clicked();
    void on_white_brush_clicked();
    void on_eraser_clicked();
    void on_black_polygon_clicked();
    void on_white_polygon_clicked();
    void on_copy_markings_clicked();
    void on_paste_markings_clicked();
    void on_highlight_markings_clicked();
    void on_clear_markings_clicked();
    void on_mask_border_toggled();
    void on_stain_remover_shown_toggled();
    void on_brush_smoothness_fader_changed(float value);
    void on_brush_smoothness_text_changed(QString const& text);
    void on_stain_remover_fader_changed(float value);
    void on_hole_remover_fader_changed(float value);
    void on_mask_enlarge_fader_changed(float value);
    void on_dust_remover_text_changed(QString const& text);
    void on_hole_remover_text_changed(QString const& text);
    void on_mask_enlarge_text_changed(QString const& text);
    void on_mask_blur_text_changed(QString const& text);
    void on_mask_blur_slider_moved(int position);
    void on_mask_blur_value_changed();
    void on_mask_blur_alt_clicked();
    // The text of a remover, enlarge or blur fader position: trunc(10^(p/1000))
    // up to `cap`, "0" at 0.
    static int value_text_number(int position, int cap);
    // The fader position for a typed number: the smallest position whose
    // text is that number, else trunc(1000 log10 n) (0 for n <= 0).
    static int value_text_position(int number, int cap);

    // ---- AI mask: app/viewport/ai_mask.cpp ----
    // What the completion of one AI mask request needs: the kind of request,
    // the caller's callback and the photo the task was started for.
    struct ai_mask_request {
        bool all_in_folder = false;
        std::function<void()> callback;
        QString photo_path;
    };
    // The AI mask of the current photo (all_in_folder: of every photo of its
    // folder without one); no_rescan keeps an empty folder queue from being
    // rebuilt. The callback runs when the request ends, not when a folder
    // run goes on or ends through a rescan. AI variant only.
    void calc_ai_mask(bool all_in_folder, bool no_rescan, std::function<void()> const& callback = [] {});
    void on_ai_mask_task_done(ai_mask_request const& request, bool success, vg::ml_task_handle* handle);
    // Idle state: both AI buttons enabled, the folder button's caption back.
    void end_ai_mask_request();

    // ---- Background panel: app/main_window/panel_background.cpp ----
    void add_background_cell(QVBoxLayout* column);
    void on_background_transparent_clicked();
    void on_background_white_clicked();
    void on_background_black_clicked();
    void on_background_image_clicked();
    void on_open_background_clicked();
    void on_previous_background_clicked();
    void on_next_background_clicked();
    void on_background_blur_changed(float value);
    void on_background_blur_released();
    // A number typed into the blur field moves the fader.
    void on_background_blur_text_edited(QString const& text);
    // The shared steps of the transparent, white and black buttons.
    void show_plain_background(std::uint8_t type, bool repaint_first);
    // Shows or hides the Photo panel's controls that place the photo over a
    // background image.
    void show_placement_controls(bool show);

    // Test seam: answers the Open Background dialog in place of the user,
    // given the start path and the filter; the program never sets it.
    static inline std::function<QString(QString const& start, QString const& filter)>
        test_seam_background_dialog;

    // ---- Background loading: app/main_window/background_loading.cpp ----
    void load_background(QString const& path, bool update, bool refit);
    void background_next();
    void background_previous();
    void background_next_or_prev(bool backward);
    // Makes a newly read picture the background: 32 bits per pixel with its
    // display transform, the display copy and the view image. Blocks of an
    // unchanged size are written in place.
    void install_background(vg::image_unified<vg::image_freeimage>&& image);

    // ---- Image Manipulations panel: app/main_window/panel_modifications.cpp ----
    void add_modifications_cell(QVBoxLayout* column);
    // R and T: the rotation and alignment modes, where they exist.
    void install_mode_shortcuts();
    // Each dial change runs one settled step 200 ms later; none is dropped.
    void on_rotation_dial_changed(float angle);
    void on_rotation_settled();
    void on_rotation_bilinear_clicked();
    void on_rotation_correction_changed(int state);
    void on_rotation_mode_clicked();
    void on_alignment_mode_clicked();
    void on_artificial_shadow_clicked();
    void on_shadow_strength_fader_changed(float value);
    void on_shadow_blur_fader_changed(float value);
    void on_shadow_vertical_offset_fader_changed(float value);
    void on_shadow_intensity_changed();
    void on_shadow_blur_changed();
    void on_shadow_offset_changed();
    // A mode button now checked leaves every other tool unchecked.
    void check_only_tool(QAbstractButton* button);

    // ---- Theme panel: app/main_window/panel_theme.cpp ----
    void add_theme_cell(QVBoxLayout* column);
    // Appends an entry with its buttons connected; the list is not stored.
    widget_theme* add_theme(QString const& background, QString const& lut);
    // Stores the entries, in panel order, under "themes".
    void save_themes();
    // Adds the stored entries (start-up).
    void restore_themes();
    // The (background, LUT) pairs of a stored "themes" text. Text that is
    // not an array gives none, elements that are not objects are skipped,
    // and a missing or non-string member reads as "".
    static std::vector<std::pair<QString, QString>> themes_from_text(QString const& text);
    void on_new_theme_clicked();
    void on_theme_apply_clicked(widget_theme* theme);
    void on_theme_update_clicked(widget_theme* theme);
    void on_theme_delete_clicked(widget_theme* theme);

    // ---- Keyboard shortcuts: app/main_window/shortcuts.cpp ----
    // Ctrl+Shift+L and Ctrl+Shift+R open the log window.
    void add_log_shortcuts();
    // The button shortcuts, node deletion, finishing a polygon, Quit and
    // the save keys, in this order.
    void add_window_shortcuts();

    // ---- Window events: app/main_window/window_events.cpp ----
    // Files opened with the application: the first is the photo, one that
    // follows within a second its mask.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Whether an open-file event `elapsed` after the previous one loads a
    // photo (more than one second) rather than the mask.
    static bool opens_as_photo(std::chrono::steady_clock::duration elapsed);
    // Loads `file` as the photo (saving the current brush first) or as the
    // mask, by its time after the previous one. A file that arrives while
    // one is loading waits for that load to end.
    void open_file_from_desktop(QString const& file);
    void on_delete_polygon_node();
    void on_finish_polygon();

    // ---- About, changelog and help: app/main_window/about_and_help.cpp ----
    // One About dialog and one changelog window for the process, made on
    // first use and shown again later.
    void on_about_clicked();
    void on_changelog_clicked();
    void on_help_clicked();
    // The changelog of this variant, translated.
    QString changelog_text() const;

    // ---- Settings: app/main_window/settings_persistence.cpp ----
    // Writes the working state of the panels and views; nothing before the
    // constructor has ended or while "hv_dont_save_settings" is set. Keys
    // already holding the value are not written again.
    void save_settings();
    // Writes the settings file now. A file that cannot be written is
    // logged, and with `tell` the person is shown why (not at the end of
    // the program, where nobody may be there to answer). False then.
    bool write_settings_file(bool tell);
    // The constructor's restore of the panel values, folds, optimiser values
    // and image-buffer limit; controls not built are skipped.
    void restore_settings();
    // The previous run's background, photo, mask, LUT, scale and offsets
    // (setting "settings_reopen"), then a fit of the views.
    void reopen_last_files();
    // The stored "path_save", else "photo_path", else the Pictures folder.
    QString restored_save_folder() const;
    // Runs the settings dialog, then applies what the store holds.
    void on_settings_clicked();
    // The smoothness field's text for a fader value (750 shows "4.3").
    static QString brush_smoothness_text(int value);
    // The fader value for a smoothness typed into the field: one whose text
    // shows the number as the field would (50 gives 1710, which reads "50"
    // again after a restart; 1709 would read "49").
    static int brush_smoothness_position(float smoothness);

    // ---- Save panel: app/main_window/panel_save.cpp ----
    void add_save_cell(QVBoxLayout* column);
    // Start-up without reopened files: the output-size controls shown, the
    // background blur controls hidden.
    void show_start_up_output_controls();
    // The output path without extension in le_output_file.
    void set_output_filename();
    // The export folder + the photo's name without its extension + the
    // postfix: the name of a result of `photo_file` before its background
    // suffix and extension.
    QString output_base_path(QString const& photo_file);

    // ---- Saving: app/output/save.cpp ----
    // Writes the current result once per enabled format; an empty target is
    // the default one (export folder, photo name, postfix). True when every
    // enabled format was written. `leaving`: the save of a subject being
    // left, which writes nothing (and sends no notice) when the result it
    // composes is the one the controller's "SaveBeforeFolderChange" had
    // written of it.
    bool save(QString target, bool leaving = false);
    // The default target, when "Auto Save" is on and no save runs; a save
    // of the subject left. With `in_background` the files are written as by
    // save_in_background().
    void auto_save(bool in_background = false);
    // ask: the "Save Image" dialog chooses the target.
    void save_single(bool ask);
    // Kept between saves, so a save writes over them instead of paying for
    // fresh full-size images.
    vg::image_unified<vg::image_crossbreed> save_composite;
    vg::image_unified<vg::image_freeimage> save_result;
    // Makes path_save absolute (into "output/" beside the shots when it is
    // their folder) and, with `make`, makes the folder when it is missing,
    // unless it lies in a shots' folder that is away. With
    // `look_for_drive`, a folder on a mount point with nothing mounted on
    // it is neither made nor written into: the reason, else empty.
    QString ready_export_folder(bool make, bool look_for_drive);
    // The export folder as the last save that started found it: a later
    // one that finds the path on another drive, on an empty folder that is
    // no mount, is told that the drive is not mounted.
    output::export_folder export_folder_seen;
    // A save up to its files: target, render, composition and the formats
    // to write. Null when there is nothing to write (already reported).
    // `ahead`: for encoding ahead, which reports nothing and returns null
    // wherever the save would have said something.
    std::unique_ptr<output::save_job> compose_result(QString target, bool ahead = false);
    // What follows the writing: the failure box, the notice, the progress
    // step. True when every enabled format was written.
    bool finish_save(output::save_job& job);
    // As save(""), but the files are written on the result writer's thread
    // while the caller goes on; collect_background_save() reports it.
    void save_in_background(bool leaving = false);
    // Waits for a result handed to the writer and reports it (one encoded
    // ahead is kept in result_ahead instead).
    void collect_background_save();
    // A photo and, outside the chroma-key variant, a mask: a result to save.
    bool holds_a_result() const;
    // Auto Save of the subject shown, its files written in the background,
    // reported (notice, failure box) as soon as they are written.
    void save_subject_in_background();
    // Reports a result written in the background once the writer is done
    // with it, unless a save, an export or the hot folder, which report
    // their own, is under way.
    void report_background_save_when_written();
    QTimer background_save_timer;
    std::shared_ptr<output::result_writer> result_writer;
    // Encoding ahead (output/result_writer.h): once the shown subject has
    // been left unchanged for a moment and Auto Save will write it when it
    // is left, its result is composed and encoded on the result writer's
    // thread; the save takes those bytes when the result it composes has
    // the same fingerprint. Every render of the view restarts the wait.
    void schedule_result_ahead();
    void encode_result_ahead();
    // Gives `job` the bytes encoded ahead where they are its own; either
    // way the encoding ahead is used up.
    void take_result_ahead(output::save_job& job);
    std::shared_ptr<output::save_job> result_ahead;
    QTimer result_ahead_timer;
    // What a save made ahead of leaving the subject wrote (the controller's
    // "SaveBeforeFolderChange", the open-photo button before its dialog):
    // the fingerprint of the result, once all its files were written, until
    // a save of the subject left has looked at it, which then writes
    // nothing when it is the same. The folder is no part of it: the
    // controller asks for that save before it moves the export folder.
    std::shared_ptr<output::result_fingerprint> result_saved_before_leaving;
    bool saving_before_leaving = false;
    // That save, from the event loop once no subject change runs.
    static void save_for_switch_when_whole(MainWindow* window, int delay_ms);
    // Whether the composed job is the result saved before leaving, which
    // is then let go either way.
    bool written_before_leaving(output::save_job& job);
    // Saves under way: their waits for exiftool let timers run, and a
    // result is not composed ahead in the middle of one.
    int saves_running = 0;

    // Tells a connected controller that an action is done ("ActionDone"
    // with {"Name": name}, and {"Error": error} when it failed), without
    // waiting for its answer.
    void send_action_done(QString const& name, QString const& error = QString());

    // ---- Folder export: app/output/folder_export.cpp ----
    // Forgets the running export, hides the dialog, clears the busy flag.
    void end_folder_export();
    // What the running export saved and did not. A run started from the
    // window (on_save_folder_clicked sets folder_export_from_window) ends
    // with one box when a subject was not saved; a remote run reports each
    // subject in its notice and shows none.
    struct folder_export_outcome {
        bool tell = false;
        int saved = 0;
        int failed = 0;
        int cancelled = 0;
        QStringList reasons;  // the first few, "file: reason"
    };
    folder_export_outcome folder_outcome;
    bool folder_export_from_window = false;
    // The run is one piece from the moment it is asked for to its end.
    std::unique_ptr<subject_change> folder_run_piece;
    void hold_for_folder_export();
    // Counts a subject's save while an export runs (called by finish_save).
    void note_folder_export_result(output::save_job const& job);
    // The export folder as the running export found (or made) it when it
    // started; not known when there was none to be had.
    output::export_folder export_run_folder;
    // Takes a result the running export could not write because its export
    // folder was away (or moved while it was written): the run writes it
    // again once the folder is back, and reports it then. False for any
    // other result, which the caller reports.
    bool keep_for_export_rewrite(std::unique_ptr<output::save_job>& job);

    // ---- Removing a photo: app/output/remove_photo.cpp ----
    // The next subject after the current one, worked out from the folder
    // listings before anything is deleted.
    struct next_subject {
        QString photo;
        QString mask;
    };
    next_subject subject_after_current();

    // ---- Save panel handlers: app/output/save_panel.cpp ----
    void on_choose_export_folder();
    void on_output_option_changed();
    void on_reset_output_rect();
    void on_shrink_rect_as_subject_size_toggled();
    void on_output_fit_mode_changed();
    // Test seam: answers the export folder dialog in place of the user
    // (empty: cancelled); the program never sets it.
    static inline std::function<QString(QString const& start)> test_seam_export_folder_dialog;

public slots:
    void slot_save_single();
    // One step of the folder export, queued by name.
    void slot_save_folder();
    // Deletes the current photo, its side file, its mask shot and its
    // results after a question, then loads the next subject.
    void slot_remove_single();

public:

    // ---- Image update: app/viewport/image_update.cpp ----
    // The inputs of one compositing run (compositing/pipeline.h).
    using update_images_parameters = update_images_record<MainWindow>;
    // Without a record it recomposes the current view mode from the window's
    // state, and does nothing while updates_suspended is set.
    void update_images(std::unique_ptr<update_images_parameters> parameters = nullptr, bool fast = false);
    // The record of a whole run over the current view: all fields filled from
    // the window's state, rect_update empty (callers narrow it to a region).
    std::unique_ptr<update_images_parameters> view_record();
    // The controls a compositing run reads, read once on the GUI thread.
    compositing::pipeline_controls read_pipeline_controls() const;
    // The thumbnail of the current subject from the view image (own records).
    void update_view_thumbnail();
    // View mode 4: the output view's picture composed from the view image as
    // a save would compose it, and the views' scene rectangles set to it.
    void compose_output_view();
    // The aspect-ratio rule of the subject rectangle: n:d applied to the
    // window's rectangle and to the run's copy.
    static void apply_aspect_ratio(float n, float d, QSize photo_size, int photo_view_width, QRectF& window_rect,
                                   QRectF& record_rect);

    // ---- Mask layers: app/viewport/mask_layer_merge.cpp ----
    // The whole target plane is recomputed whatever the region; the flag is
    // not read.
    void update_mask(QRect region, vg::image_access<vg::pixel_argb> photo_view,
                     vg::image_access<vg::pixel_w> rotated_view, vg::image_access<vg::pixel_w> target_view, bool);
    void update_polygons();
    void merge_polygon_mask(QRect region, vg::image_unified_w8& polygon_layer, vg::image_unified_w8& target);
    void merge_stain_mask(QRect region);

    // ---- Stain and hole removal: app/viewport/remove_stains.cpp ----
    // The verdict on small holes and dust of the mask into stains_layer,
    // seeds inside `rect` (empty: the whole photo). With a mouse button held
    // over the main view a render into the view image keeps the layer as it
    // is; any other render (a save's) always runs the searches.
    void remove_stains(QRect rect, bool into_view_image = false);
    // A mouse button is held and the cursor lies over the main view.
    bool mouse_held_over_view() const;

    // ---- Rotation correction: app/viewport/correct_rotation.cpp ----
    // rotation_correction from the lean of the subject in the unrotated
    // photo and mask, measured inside rect_subject (clamped and kept).
    void correct_rotation();

    // ---- Subject rectangle: app/viewport/mask_shrink.cpp ----
    // "Shrink Mask": rect_output around the subject found on the rotated mask
    // source (a fixed inner box outside the photo-and-mask variant); clears
    // rect_output_user_set. Without a mask source or brush layer (outside the
    // chroma-key variant) nothing changes.
    void mask_shrink();

    // ---- Rotated mask source and border shrink: app/viewport/border_shrink.cpp ----
    void update_image_mask_combined_rotated();
    void border_shrink(bool fast, bool force);
    // The step of the shift arrows for the modifiers held now.
    int shift_value() const;
    static int shift_value_for(Qt::KeyboardModifiers modifiers);
    // The angle of the photo and the mask source: the dial plus the
    // correction, in degrees.
    float rotation_angle() const;
    // What the rotated photo and mask source were last made from: a source
    // whose pixels, profile and angle are unchanged is not rotated again.
    struct rotation_stamp {
        std::uint64_t fingerprint = 0;
        void const* result = nullptr;
        int width = -1;
        int height = -1;
        float angle = 0.0f;
        bool bilinear = false;
        bool ai = false;
        bool valid = false;
        void const* display_profile = nullptr;
        // AI mask source: not one value throughout.
        bool source_varies = false;
    };
    rotation_stamp photo_rotation_stamp;
    rotation_stamp mask_rotation_stamp;

    // ---- Display colour table: app/viewport/display_colour_table.cpp ----
    // The table for the photo's transform to the display, made before the
    // photo is first shown. A photo without one (no display profile) shows
    // every colour as itself: the table is left as it is, unfilled, and
    // lut_icc_identity stands for it. Only the window's view image is shown
    // through the table; renders for files never are.
    void update_icc_lut();
    static void neutral_icc_lut(vg::image_unified_argb32& table);
    // The external view shows the main view's images through its own scene
    // item: nothing to copy.
    void update_external_image(vg::image_unified_crossbreed const& source, vg::image_unified_crossbreed& target);

    // ---- Output text: app/viewport/output_text.cpp ----
    // The caption of "Keep original size": the size and aspect ratio it keeps.
    void set_output_text() const;

    // ---- Chroma-key LUT export: app/viewport/lut_export.cpp ----
    // Asks for a .vglut file and writes what the keyer and the compositing
    // make of every 24-bit colour with the current settings, as a complete
    // 256^3 table. "path_lut" stays the loaded LUT's; the dialog starts there.
    void on_export_lut_clicked();
    // The export into `path`; false, after an "Error" box naming the file,
    // when nothing was written.
    bool export_chroma_key_lut(QString const& path);
    // The optimiser's values and the key colour, read on the GUI thread.
    chroma_key_export::key_settings chroma_key_settings() const;
    // Test seam: replaces the export's full-size render; the program never
    // sets it.
    static inline std::function<void(update_images_parameters&)> test_seam_lut_export_render;

    // ---- Viewport tools: app/viewport/node_selection.cpp ----
    // Node hit test of a viewport press, whatever tool is chosen: a hit
    // selects the node, or deletes it with the right button. True on a hit.
    bool select_nodes(QMouseEvent* event);

    // ==== Working state ====

    // One polygon of the polygon tools: nodes in fractions of the mask size
    // (-0.5 to 1.5), white for the adding tool.
    using mask_polygon = mask_layers::mask_polygon;

    // One entry of the buffer of recently loaded pictures.
    struct buffered_image {
        vg::image_unified<vg::image_freeimage> image;
        vg::image_unified_w8 brush_layer;
        QString path;
        // The file as the picture was read from it (`time.time` its
        // modification time): an entry answers only while the file at `path`
        // is still that one, unchanged.
        image_file_loading::file_state time;
        int kind = 0;  // 0 photo, 1 mask, 2 brush
        // How the picture was decoded: a load under another rule (the
        // orientation switched since) decodes the file again.
        image_file_loading::decode_rule rule;
    };

    // The remote Query command reports these.
    struct busy_flags {
        bool is_busy_saving = false;
        bool is_busy_newcomer_queue = false;
    };

    int node_radius_selected = 11;
    int node_radius = 7;
    std::vector<mask_polygon> polygons;
    std::vector<mask_polygon> polygons_clipboard;
    int selected_polygon = -1;
    vg::point_2d_f* selected_node = nullptr;
    QRectF rect_output{0, 0, 0, 0};
    QRectF rect_output_previous{0, 0, 0, 0};
    // Leftmost, rightmost, topmost and bottommost subject pixel; every bit
    // set (-1) marks none.
    std::array<QPoint, 4> rect_border_view{};
    bool rect_output_user_set = false;
    QRect rect_subject;
    QList<QFileInfo> ai_folder_queue;
    bool updates_suspended = true;
    // Marks a view mode as current without clicking its button.
    std::function<void(int)> show_view_mode = [this](int mode) {
        if (view_mode_buttons != nullptr)
            if (QAbstractButton* button = view_mode_buttons->button(mode))
                button->setChecked(true);
    };
    int view_mode = 0;  // 0 photo, 1 mask, 2 background, 3 composite, 4 output
    vg::image_unified<vg::image_freeimage> photo_original;
    vg::image_unified<vg::image_freeimage> photo;
    vg::image_unified<vg::image_freeimage> mask_photo;
    // The AI variant's mask at the photo's size (255 background), the source
    // of the rotated mask there; kept in the side file with the brush layer.
    vg::image_unified_w8 mask_plane;
    vg::image_unified_w8 image_mask_rotated;
    vg::image_unified_w8 image_mask_optimized;
    vg::image_unified_w8 brush_layer;
    vg::image_unified_w8 brush_layer_clipboard;
    vg::image_unified_w8 stains_layer;
    vg::image_unified_w8 image_mask_polygons;
    vg::image_unified<vg::image_crossbreed> image_view;
    vg::image_unified<vg::image_crossbreed> image_view_external;
    vg::image_unified<vg::image_crossbreed> image_view_output;
    vg::image_unified<vg::image_freeimage> background_display;
    vg::image_unified<vg::image_crossbreed> background_view_image;
    vg::image_unified<vg::image_crossbreed> background_external_image;
    vg::image_unified<vg::image_freeimage> background;
    // One entry per 24-bit colour, 4096 x 4097 so kernels may read past the
    // last one; contents undefined until first computed.
    vg::image_unified_argb32 lut_icc{4096, 4097, false};
    // The view kernels show every colour as itself: the photo has no
    // transform to the display (nor is there any photo yet).
    bool lut_icc_identity = true;
    // What lut_icc holds the colours of: the photo's embedded profile and
    // the display profile. The next photo of the same profile (a shoot's
    // photos all carry their camera's) finds the table made.
    struct display_table_source {
        std::vector<unsigned char> profile;
        std::vector<unsigned char> display;
    };
    display_table_source lut_icc_made_for;
    vg::image_unified_argb32 lut_external{4096, 4097, false};
    std::vector<buffered_image> image_buffer;
    // The rules the photo and the mask shot held were decoded under: they
    // enter the buffer under them when they are replaced.
    image_file_loading::decode_rule photo_decoded_under;
    image_file_loading::decode_rule mask_decoded_under{true};
    // The files as the pictures held were read from them (`.time` their
    // modification times): the keys of the buffer of recently loaded pictures.
    image_file_loading::file_state photo_time;
    image_file_loading::file_state mask_time;
    image_file_loading::file_state brush_time;
    QString photo_path;
    QString mask_path;
    QString brush_path;
    std::int64_t image_buffer_limit = 0;
    std::string last_brush_record;
    QString last_brush_file;
    // The program's own format of the same file: a write the drive refuses
    // keeps the old file (frame/settings_file.h). Released by the window's
    // end (settings_file::release): Qt's last write of it would wait for
    // good on a lock path that is no regular file.
    QSettings& settings = *new QSettings(settings_file::format(), QSettings::UserScope, QStringLiteral("Velgrain"),
                                         QCoreApplication::applicationName());
    QPoint mask_shift{0, 0};
    scene_image* scene_photo = nullptr;
    scene_image* scene_photo_external = nullptr;
    QTimer optimizer_timer;
    bool optimizer_busy = false;
    // Thumbnail pictures keyed by the image path without its extension.
    std::map<QString, QImage> brush_cache;
    QString thumbnail_brush_base;
    // The folder whose side files load_thumbnails read last.
    QString thumbnails_read_folder;
    bool markings_changed = false;
    bool settings_changed = false;
    bool skip_brush_saving = false;
    bool brush_from_remote = false;
    std::chrono::steady_clock::time_point last_file_open_time = std::chrono::steady_clock::now();
    // Open-file events waiting for the current one's load, and whether one
    // is being loaded.
    std::deque<QString> file_open_queue;
    bool file_open_running = false;
    bool external_view_color_managed = false;
    int chromakey_color = 2;  // 1 red, 2 green, 3 blue
    bool const chroma_key_variant = chosen_variant().chroma_key_variant;
    bool const ai_integration_enabled = chosen_variant().ai_integration_enabled;
    bool const mask_file_variant = chosen_variant().mask_file_variant;
    vg::ml_integration ml_integration;
    vg::app_nap_manager app_nap;
    bool constructed = false;
    hv_dialog_saving* dialog_saving = nullptr;
    int composite_switch_pending = 0;
    bool background_dirty = true;
    vg_graphics_view_external* external_view = nullptr;
    vg::monitor_profile_helper monitor_profile;
    cmsHPROFILE display_profile = nullptr;
    bool multithreading = true;
    vg::colorpicker colorpicker{this};
    vg::lut_rgba_variable lut;
    vg::colour_table lut_full{vg::colour_table::full_count};
    std::array<std::uint32_t, 17 * 17 * 17> desaturate_lut_red{};
    std::array<std::uint32_t, 17 * 17 * 17> desaturate_lut_green{};
    std::array<std::uint32_t, 17 * 17 * 17> desaturate_lut_blue{};
    std::vector<std::uint32_t> desaturate_lut_full;
    bool ai_mask_ready = false;
    // 0 idle, 1 an AI folder run steps to its next photo, 2 an AI task runs.
    std::uint8_t ai_folder_running = 0;
    bool ai_folder_abort = false;
    // A folder run of the AI task holds as a folder export does.
    std::unique_ptr<subject_change> ai_folder_piece;
    bool lut_disabled = false;
    QString photo_folder;
    QString mask_folder;
    QString watched_photo_folder;
    QString watched_mask_folder;
    QString path_save;
    std::set<QString> photo_files;
    std::set<QString> mask_files;
    std::set<QString> background_files;
    std::set<QString> known_photo_files;
    std::set<QString> known_mask_files;
    QFileSystemWatcher newcomer_watcher;
    // Watched folders that vanished, in the order they vanished.
    std::vector<QString> newcomer_queue;
    std::function<void()> zoom_changed;
    QString folder_run_first_photo;
    vg::ipc_v2_server ipc_server;
    busy_flags ipc_status;
    QString fallback_brush_path;
    bool folder_use_current_settings = false;
    float rotation_correction = 0;
    QPointF alignment_line{0, 0};

    // ==== Controls ====

    // Header bar and view area (construction.cpp).
    QHBoxLayout* thumbnail_layout = nullptr;
    QScrollArea* thumbnail_area = nullptr;
    vg::button_dark* b_view_photo = nullptr;
    vg::button_dark* b_view_mask = nullptr;
    vg::button_dark* b_view_background = nullptr;
    vg::button_dark* b_view_composite = nullptr;
    vg::button_dark* b_view_output = nullptr;
    vg::button_dark* b_remove_single = nullptr;
    vg::button_dark* b_save_single = nullptr;
    vg::button_dark* b_save_folder = nullptr;
    QButtonGroup* view_mode_buttons = nullptr;
    vg::button_dark* b_reset = nullptr;
    vg::button_dark* b_settings = nullptr;
    vg::button_dark* b_about = nullptr;
    vg::button_dark* b_help = nullptr;
    vg_graphics_view* view = nullptr;

    // Navigator panel.
    vg_graphics_view_navigation* navigation_view = nullptr;
    vg::widget_fold* fold_navigator = nullptr;
    vg::combobox* combo_zoom = nullptr;
    vg_dial* dial_background_color = nullptr;
    vg::fader_small* fader_zoom = nullptr;
    QPushButton* b_zoom_1_1 = nullptr;
    QPushButton* b_zoom_fit = nullptr;

    // Photo panel.
    vg::lineedit* le_file_photo = nullptr;
    vg::lineedit* le_file_lut = nullptr;
    vg::button_dark* b_previous_photo = nullptr;
    vg::button_dark* b_next_photo = nullptr;
    vg::label* label_offset_y = nullptr;
    vg::label* label_offset_x = nullptr;
    vg::label* label_shift = nullptr;
    vg::label* label_scale = nullptr;
    vg::button_dark* b_reset_lut = nullptr;
    vg::widget_fold* fold_photo = nullptr;
    vg::checkbox* cb_detect_newcomer = nullptr;
    vg::checkbox* cb_auto_save = nullptr;
    vg::checkbox* cb_ignore_orientation = nullptr;
    // Pictures are turned upright by their orientation tag unless "Ignore
    // orientation" is ticked.
    bool corrects_orientation() const;
    vg_dial* dial_scale = nullptr;
    vg_dial* dial_lut = nullptr;
    vg_dial_text* dial_scale_text = nullptr;
    vg_dial_text* dial_lut_text = nullptr;
    vg::button_dark* b_shift_photo_up = nullptr;
    vg::button_dark* b_shift_photo_down = nullptr;
    vg::button_dark* b_shift_photo_right = nullptr;
    vg::button_dark* b_shift_photo_left = nullptr;
    vg::button_dark* b_fit_photo = nullptr;
    vg::button_dark* b_lut_enabled = nullptr;

    // Mask panel.
    vg::lineedit* le_file_mask = nullptr;
    vg::black_white_point_optimizer* black_white_point = nullptr;
    vg::label* label_resolution_warning = nullptr;
    vg::label* label_recover_colors = nullptr;
    vg::label* label_desaturate_key = nullptr;
    vg::button_dark* b_polygon_white = nullptr;
    vg::button_dark* b_polygon_black = nullptr;
    vg::button_dark* b_export_lut = nullptr;
    vg::button_dark* b_calculate_ai_mask = nullptr;
    vg::checkbox* cb_auto_ai_mask = nullptr;
    vg::button_dark* b_calculate_ai_folder = nullptr;
    vg::button_dark* b_highlight_markings = nullptr;
    vg::button_dark* b_mask_border = nullptr;
    vg::button_dark* b_brush_black = nullptr;
    vg::button_dark* b_brush_white = nullptr;
    vg::button_dark* b_eraser = nullptr;
    QButtonGroup* tool_buttons = nullptr;
    vg::button_dark* b_key_green = nullptr;
    vg::button_dark* b_key_blue = nullptr;
    vg::button_dark* b_key_red = nullptr;
    QButtonGroup* key_color_buttons = nullptr;
    vg::checkbox* cb_shrink_mask = nullptr;
    vg::checkbox* cb_aspect_ratio = nullptr;
    vg::lineedit* le_aspect_ratio_numerator = nullptr;
    vg::lineedit* le_aspect_ratio_denominator = nullptr;
    vg::widget_fold* fold_mask = nullptr;
    vg::label* label_mask_shift_y = nullptr;
    vg::label* label_mask_shift_x = nullptr;
    vg::checkbox* cb_auto_optimize = nullptr;
    vg_dial* dial_chroma_factor = nullptr;
    vg_dial_text* dial_chroma_factor_text = nullptr;
    vg_dial* dial_desaturate_key = nullptr;
    vg_dial_text* dial_desaturate_key_text = nullptr;
    vg::button_dark* b_copy_markings = nullptr;
    vg::button_dark* b_paste_markings = nullptr;
    vg::button_dark* b_shift_mask_up = nullptr;
    vg::button_dark* b_shift_mask_down = nullptr;
    vg::button_dark* b_shift_mask_right = nullptr;
    vg::button_dark* b_shift_mask_left = nullptr;
    vg::lineedit* le_brush_smoothness = nullptr;
    vg::lineedit* le_stain_remover = nullptr;
    vg::lineedit* le_hole_remover = nullptr;
    vg::lineedit* le_mask_blur = nullptr;
    vg::checkbox* cb_mask_blur_alt = nullptr;
    vg::lineedit* le_mask_enlarge = nullptr;
    vg::label* label_brush_smoothness = nullptr;
    vg::fader_normal* fader_brush_smoothness = nullptr;
    vg::fader_normal* fader_stain_remover = nullptr;
    vg::fader_normal* fader_hole_remover = nullptr;
    vg::fader_medium* fader_mask_blur = nullptr;
    vg::fader_normal* fader_mask_enlarge = nullptr;
    vg::button_dark* b_show_stain_remover = nullptr;

    // Background panel.
    vg::lineedit* le_file_background = nullptr;
    // The "Blur: " label, le_background_blur, fader_background_blur.
    std::vector<QWidget*> background_blur_widgets;
    vg::widget_fold* fold_background = nullptr;
    vg::button_dark* b_background_transparent = nullptr;
    vg::button_dark* b_background_white = nullptr;
    vg::button_dark* b_background_black = nullptr;
    vg::button_dark* b_background_image = nullptr;
    QButtonGroup* background_type_buttons = nullptr;
    vg::lineedit* le_background_blur = nullptr;
    vg::fader_normal* fader_background_blur = nullptr;

    // Image Manipulations panel.
    vg::checkbox* cb_artificial_shadow = nullptr;
    vg::fader_normal* fader_shadow_strength = nullptr;
    vg::lineedit* le_shadow_strength = nullptr;
    vg::fader_normal* fader_shadow_blur = nullptr;
    vg::lineedit* le_shadow_blur = nullptr;
    vg::fader_normal* fader_shadow_vertical_offset = nullptr;
    vg::lineedit* le_shadow_vertical_offset = nullptr;
    vg::widget_fold* fold_shadow = nullptr;
    vg_dial* dial_rotation = nullptr;
    vg_dial_text* dial_rotation_text = nullptr;
    vg::checkbox* cb_rotation_bilinear = nullptr;
    vg::checkbox* cb_rotation_correction = nullptr;
    vg::button_dark* b_rotation_mode = nullptr;
    vg::button_dark* b_alignment_mode = nullptr;

    // Theme panel.
    QHBoxLayout* theme_layout = nullptr;
    vg::widget_fold* fold_theme = nullptr;

    // Save panel.
    vg::lineedit* le_output_file = nullptr;
    vg::button_dark* b_border_padding = nullptr;
    vg::checkbox* cb_output_shrink_rect_as_subject_size = nullptr;
    vg::radio* rb_output_keep_size = nullptr;
    vg::radio* rb_output_size = nullptr;
    vg::lineedit* le_output_size_x = nullptr;
    vg::lineedit* le_output_size_y = nullptr;
    vg::lineedit* le_output_size_border = nullptr;
    vg::combobox* combo_output_fit = nullptr;
    QButtonGroup* output_size_unit_buttons = nullptr;
    vg::radio* rb_output_size_px = nullptr;
    vg::radio* rb_output_size_percent = nullptr;
    vg::radio* rb_output_keep_motive = nullptr;
    vg::lineedit* le_output_keep_motive_border = nullptr;
    QButtonGroup* keep_motive_unit_buttons = nullptr;
    vg::radio* rb_output_keep_motive_px = nullptr;
    vg::radio* rb_output_keep_motive_percent = nullptr;
    vg::radio* rb_output_only_center = nullptr;
    vg::widget_fold* fold_save = nullptr;
    // The controls that only make sense on a plain background.
    std::vector<QWidget*> output_size_widgets;
};
