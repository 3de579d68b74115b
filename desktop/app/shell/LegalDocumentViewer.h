#pragma once

#include "ui/ModalLayer.h"

#include <QPixmap>
#include <QPointer>

class QPushButton;
class QTextBrowser;
class QToolButton;

namespace mireva {

class AppStore;
class Appearance;

// The service agreement and the privacy policy over the whole page, shown while the app
// store's showLegalModal is set; legalDocType picks the document.
class LegalDocumentViewer : public ModalLayer {
    Q_OBJECT
public:
    LegalDocumentViewer(AppStore& app, Appearance& appearance, QWidget* parent = nullptr);

    // The document's HTML held in the program ("terms" or "privacy").
    static QString documentHtml(const QString& type);

    QTextBrowser* document() const { return m_document; }
    QPushButton* termsTab() const { return m_terms; }
    QPushButton* privacyTab() const { return m_privacy; }
    QPushButton* doneButton() const { return m_done; }
    QToolButton* closeButton() const { return m_close; }
    QString shownType() const { return m_shown; }
    QRect cardRect() const;
    // The page behind, blurred, taken as the viewer opens; null while closed.
    QPixmap backdrop() const { return m_backdrop; }

protected:
    void dismiss() override;
    QWidget* initialFocus() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void refresh();
    void restyle();
    QPixmap blurredPage() const;

    AppStore& m_app;
    Appearance& m_appearance;
    QWidget* m_card;
    QPushButton* m_terms;
    QPushButton* m_privacy;
    QToolButton* m_close;
    QTextBrowser* m_document;
    QPushButton* m_done;
    QString m_shown;
    bool m_open = false;
    QPixmap m_backdrop;
    QPointer<QWidget> m_returnFocus;
};

} // namespace mireva
