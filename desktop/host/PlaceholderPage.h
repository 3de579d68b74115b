#pragma once

#include <QWidget>

namespace mireva {

class Host;

// The page a window shows until its real page exists: the route's name on the window's
// background. It reports every host event that reaches it.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(Host& host, const QString& windowLabel, const QString& route, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_route;
};

} // namespace mireva
