#include "WechatQrView.h"

#include "ui/Appearance.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/WebFrame.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mireva {

namespace {

QLabel* label(const QString& text, const QString& name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

WechatQrView::WechatQrView(Clock* clock, Appearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_appearance(appearance) {
    setObjectName(QStringLiteral("wechatQrView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 18, 30, 24);
    column->setSpacing(8);
    m_back = new QPushButton(QStringLiteral("返回登录"), this);
    m_back->setObjectName(QStringLiteral("link"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    connect(m_back, &QPushButton::clicked, this, &WechatQrView::backRequested);
    column->addWidget(m_back, 0, Qt::AlignLeft);
    m_mark = label(QString(), QStringLiteral("wechatMark"), this);
    column->addWidget(m_mark);
    column->addWidget(label(QStringLiteral("使用微信扫一扫登录"), QStringLiteral("heading"), this));
    column->addWidget(label(QStringLiteral("「Mireva」"), QStringLiteral("muted"), this));
    m_frame = label(QString(), QStringLiteral("qrFrame"), this);
    m_frame->setAccessibleName(QStringLiteral("微信扫码登录"));
    m_frame->setFixedSize(300, 380);
    m_frame->setWordWrap(true);
    m_frame->setOpenExternalLinks(false);
    // The address can be selected and copied when the browser could not be opened.
    m_frame->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                     Qt::LinksAccessibleByKeyboard);
    connect(m_frame, &QLabel::linkActivated, this, &WechatQrView::onFrameLink);
    column->addWidget(m_frame, 0, Qt::AlignHCenter);
    m_waitingRow = new QWidget(this);
    auto* waiting = new QHBoxLayout(m_waitingRow);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(8);
    waiting->addStretch(1);
    m_spinner = new Spinner(
        clock, [this] { return m_appearance.palette().accent; }, 16, m_waitingRow);
    waiting->addWidget(m_spinner);
    auto* waitingText = label(QStringLiteral("等待扫码中..."), QStringLiteral("muted"), m_waitingRow);
    waiting->addWidget(waitingText);
    waiting->addStretch(1);
    column->addWidget(m_waitingRow);
    m_error = label(QString(), QStringLiteral("error"), this);
    column->addWidget(m_error);
    column->addWidget(
        label(QStringLiteral("请使用微信「扫一扫」扫描上方二维码完成登录"), QStringLiteral("faint"), this));

    connect(&appearance, &Appearance::changed, this, &WechatQrView::restyle);
    restyle();
    refresh();
}

bool WechatQrView::setUrl(const QUrl& url) {
    m_url = url;
    m_opening = Opening::Unknown;
    delete std::exchange(m_embedded, nullptr);
    if (!url.isEmpty() && m_webFrames)
        m_embedded = m_webFrames->createFrame(url, this);
    if (m_embedded) {
        m_embedded->setObjectName(QStringLiteral("qrPage"));
        m_embedded->setAccessibleName(m_frame->accessibleName());
        m_embedded->setFixedSize(m_frame->size());
        static_cast<QBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_frame), m_embedded, 0,
                                                         Qt::AlignHCenter);
    }
    m_frame->setVisible(!m_embedded);
    refresh();
    return m_embedded != nullptr;
}

void WechatQrView::pageOpened(bool opened) {
    m_opening = opened ? Opening::Opened : Opening::Failed;
    refresh();
}

void WechatQrView::setWaiting(bool waiting) {
    m_waitingRow->setVisible(waiting);
}

void WechatQrView::setError(const QString& error) {
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

void WechatQrView::onFrameLink(const QString& link) {
    if (link == QLatin1String("copy"))
        QGuiApplication::clipboard()->setText(m_url.toString());
    else
        emit openPageRequested(m_url);
}

void WechatQrView::restyle() {
    m_mark->setPixmap(theme::icon(QStringLiteral("wechat"), QColor("#07C160"), 40, devicePixelRatioF()));
    m_back->setIcon(QPixmap::fromImage(
        theme::icon(QStringLiteral("arrow-right"), m_appearance.palette().accent, 14, devicePixelRatioF())
            .toImage()
            .mirrored(true, false)));
    refresh();
}

void WechatQrView::refresh() {
    const QString link = QStringLiteral("<a href=\"%2\" style=\"color:%1; text-decoration:none;\">%3</a>")
                             .arg(m_appearance.palette().accent.name());
    switch (m_opening) {
    case Opening::Unknown:
        m_frame->setText(m_url.isEmpty() ? QString() : QStringLiteral("正在浏览器中打开微信扫码页面..."));
        break;
    case Opening::Opened:
        m_frame->setText(QStringLiteral("微信扫码页面已在浏览器中打开。<br><br>") +
                         link.arg(QStringLiteral("open"), QStringLiteral("重新打开")));
        break;
    case Opening::Failed:
        m_frame->setText(
            QStringLiteral("无法打开浏览器。请复制下面的地址，在浏览器中打开微信扫码页面：<br><br>") +
            m_url.toString().toHtmlEscaped() + QStringLiteral("<br><br>") +
            link.arg(QStringLiteral("copy"), QStringLiteral("复制地址")) + QStringLiteral("&nbsp;&nbsp;") +
            link.arg(QStringLiteral("open"), QStringLiteral("重试")));
        break;
    }
}

} // namespace mireva
