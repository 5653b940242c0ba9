#pragma once
// Entry point of the AI mask tasks. It accepts requests only once
// initialised; the main window initialises it in the AI variant only.

#include <QObject>

namespace vg {

class ml_integration : public QObject {
    Q_OBJECT

public:
    explicit ml_integration(QObject* parent = nullptr);

    // No effect when already initialised.
    void init();

    bool initialised = false;
};

}  // namespace vg
