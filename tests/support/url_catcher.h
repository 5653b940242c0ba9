#pragma once
// Takes the browser's place for "file" addresses while it lives: records
// the addresses the program would have opened.

#include <QObject>
#include <QUrl>

#include <vector>

namespace test_support {

class url_catcher : public QObject {
    Q_OBJECT

public:
    url_catcher();
    ~url_catcher() override;
    std::vector<QUrl> urls;

public slots:
    void open(QUrl const& url) { urls.push_back(url); }
};

}  // namespace test_support
