#pragma once
// The styled modal message box. The static functions build, run and destroy
// a box in one call and return the clicked standard button (Cancel when the
// box was ended without a click). The forms with texts relabel the standard
// buttons; the returned value stays the standard button.
//
// Work that nobody watches (a hot folder, a remote command, a folder run)
// must never stop at a box that waits for a person. While an
// unattended_scope lives, the static functions show nothing: they log the
// box's title and text (critical boxes as critical lines, warnings as
// warnings, the others as info) and answer as a person declining it would:
// Cancel when offered, else No, else Abort, else Ok, else the default button.

#include <vg/image/out_of_memory.h>

#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace vg {

class message_box : public QMessageBox {
public:
    // Writes one debug line per run of a static function.
    static bool verbose;

    // Nests; GUI thread only. The image model's out-of-memory message is
    // logged too while one lives.
    class unattended_scope {
    public:
        unattended_scope();
        ~unattended_scope();
        unattended_scope(unattended_scope const&) = delete;
        unattended_scope& operator=(unattended_scope const&) = delete;

    private:
        out_of_memory_unattended out_of_memory_logged;
    };
    // True while an unattended_scope lives.
    static bool unattended();

    message_box(QMessageBox::Icon icon, QString const& title, QString const& text,
                QMessageBox::StandardButtons buttons = QMessageBox::NoButton, QWidget* parent = nullptr);

    static StandardButton information(QWidget* parent, QString const& title, QString const& text,
                                      StandardButtons buttons = Ok, StandardButton default_button = NoButton);
    static StandardButton question(QWidget* parent, QString const& title, QString const& text,
                                   StandardButtons buttons = StandardButtons(Yes | No),
                                   StandardButton default_button = NoButton);
    static StandardButton warning(QWidget* parent, QString const& title, QString const& text,
                                  StandardButtons buttons = Ok, StandardButton default_button = NoButton);
    static StandardButton critical(QWidget* parent, QString const& title, QString const& text,
                                   StandardButtons buttons = Ok, StandardButton default_button = NoButton);

    // Yes, No.
    static StandardButton question(QWidget* parent, QString const& title, QString const& text,
                                   QString const& yes_text, QString const& no_text,
                                   StandardButton default_button = NoButton);
    // Yes, No, Cancel. Escape (and closing the box) clicks `escape_button`;
    // without one, Cancel, as Qt chooses.
    static StandardButton question(QWidget* parent, QString const& title, QString const& text,
                                   QString const& text1, QString const& text2, QString const& text3,
                                   StandardButton default_button = NoButton,
                                   StandardButton escape_button = NoButton);
    // Yes, Yes to all, No, No to all; the texts go to Yes, No, Yes to all,
    // No to all in this order.
    static StandardButton question(QWidget* parent, QString const& title, QString const& text,
                                   QString const& text1, QString const& text2, QString const& text3,
                                   QString const& text4, StandardButton default_button = NoButton);
    // Yes, No.
    static StandardButton critical(QWidget* parent, QString const& title, QString const& text,
                                   QString const& yes_text, QString const& no_text,
                                   StandardButton default_button = NoButton);

private:
    struct relabel {
        StandardButton button;
        QString text;
    };
    static StandardButton run(Icon icon, QWidget* parent, QString const& title, QString const& text,
                              StandardButtons buttons, StandardButton default_button,
                              std::initializer_list<relabel> texts, StandardButton escape_button = NoButton);
};

}  // namespace vg
