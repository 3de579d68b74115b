#pragma once

#include "ModePage.h"

namespace mireva {

class Appearance;

// Stands in for a view that this build does not have yet and says so plainly: which view,
// and what it will do.
class ComingSoonView : public ModePage {
    Q_OBJECT
public:
    ComingSoonView(const QString& iconName, const QString& title, const QString& description,
                   Appearance& appearance, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString description() const { return m_description; }
    // As a window's whole page it paints the page background itself.
    void setFillsPage(bool fills) { m_fillsPage = fills; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Appearance& m_appearance;
    QString m_icon;
    QString m_title;
    QString m_description;
    bool m_fillsPage = false;
};

} // namespace mireva
