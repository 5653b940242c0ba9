#pragma once
// Answers every modal message box shown while the object lives and records
// what each one said, so that a test can check a whole sequence of boxes
// (or that none came); or fails the test on any modal box at all.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace test_support {

class modal_box_answers {
public:
    struct seen {
        QString title;
        QString text;
    };

    // Boxes without `answer` are closed with their escape button.
    explicit modal_box_answers(QMessageBox::StandardButton answer) : answer(answer)
    {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] { answer_box(); });
        poll.start();
    }

    std::vector<seen> boxes;
    QMessageBox::StandardButton answer;
    // Answers for the next boxes, in turn; `answer` for every box after them.
    std::deque<QMessageBox::StandardButton> in_turn;

private:
    void answer_box()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == last)
            return;
        last = box;
        boxes.push_back({box->windowTitle(), box->text()});
        QMessageBox::StandardButton chosen = answer;
        if (!in_turn.empty()) {
            chosen = in_turn.front();
            in_turn.pop_front();
        }
        if (QAbstractButton* button = box->button(chosen))
            button->click();
        else
            box->reject();
    }

    QTimer poll;
    QPointer<QMessageBox> last;
};

// Fails the test and closes any modal box shown while it lives, so that an
// unexpected box ends the test instead of waiting for an answer.
class no_box_expected {
public:
    no_box_expected()
    {
        QObject::connect(&timer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "unexpected box: " << modal->windowTitle().toStdString();
                modal->close();
            }
        });
        timer.start(10);
    }

private:
    QTimer timer;
};

}  // namespace test_support
