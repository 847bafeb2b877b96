/*
 * Draws the chat from the model and turns clicks and keys into calls on it, keeping no copy of the
 * history that it would have to reconcile. A click calls `send`, `retry` or `clear`; the model
 * then tells its observers, and `refresh` throws the old rows away and builds new ones from
 * `messages()`. The constructor creates the title row, list and composer before it subscribes and
 * refreshes, because `refresh` writes to widgets those steps make. Account changes take a separate
 * path that rewrites only the intro text.
 */
#include "support/AmbrelSupportChatView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/views/AmbrelFont.h"
#include "support/AmbrelSupport.h"
#include "support/AmbrelSupportDate.h"

namespace {

using AmbrelFont::avenir;
using TextStyle = AmbrelFont::TextStyle;
constexpr AmbrelFont::Weight kSemibold = AmbrelFont::Weight::semibold;

// Every text here is shown as written: message texts and the server's words
// are never read as markup.
QLabel* plainLabel(const QString& text, QFont font) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setStyleSheet("background: rgba(128, 128, 128, 0.4); border: none;");
  return line;
}

QPushButton* button(const QString& title, QFont font) {
  auto* b = new QPushButton(title);
  b->setFont(font);
  return b;
}

constexpr int kFieldLines = 6;

}  // namespace

AmbrelSupportChatView::AmbrelSupportChatView(AmbrelSupport& support, AmbrelAccount* account,
                                             std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), support_(support), account_(account), onDone_(std::move(onDone)) {
  AmbrelFont::loadFaces();
  setMinimumSize(320, 360);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(header());
  root->addWidget(divider());

  scroll_ = new QScrollArea;
  // The content takes the viewport's width, which is what makes the wrapped labels break their
  // lines; with the horizontal bar off, nothing wider could be reached.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  listLayout_ = new QVBoxLayout(content);
  listLayout_->setContentsMargins(16, 16, 16, 16);
  listLayout_->setSpacing(12);
  listLayout_->addWidget(intro());
  listLayout_->addStretch(1);
  scroll_->setWidget(content);
  // New rows change the range only after the layout has run, later than the `refresh` that added
  // them. Jumping to the new maximum at that moment keeps the last row in view, as a value set
  // earlier would stop at the old end.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
    if (followEnd_) scroll_->verticalScrollBar()->setValue(maximum);
  });
  // This signal comes from the user's own slider actions and not from `setValue`, so the jumps
  // made in code leave `followEnd_` on and the first scroll by hand turns it off.
  connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) { followEnd_ = false; });
  root->addWidget(scroll_, 1);

  root->addWidget(divider());
  root->addWidget(composer());

  // The callback holds a bare `this`, so the token is kept for the destructor to take it out
  // again.
  supportToken_ = support_.addObserver([this] { refresh(); });
  // The account announces before it stores: read it once the change is in.
  if (account_)
    accountToken_ = account_->addWillChangeObserver([this](AmbrelAccount::Property property) {
      // Waits for the next turn of the event loop, when the new account can be read. With `this`
      // as context, the call is dropped if the view is gone by then.
      if (property == AmbrelAccount::Property::account) QTimer::singleShot(0, this, [this] { refreshIntro(); });
    });
  // Shows the history that was loaded before this view existed, since observers hear only of later
  // changes.
  refresh();
}

AmbrelSupportChatView::~AmbrelSupportChatView() {
  // Both services outlive the view, and without these removals their next change would call into a
  // destroyed object.
  support_.removeObserver(supportToken_);
  if (account_) account_->removeWillChangeObserver(accountToken_);
}

QWidget* AmbrelSupportChatView::header() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  row->addWidget(plainLabel("Support", avenir(TextStyle::headline, kSemibold)));
  appName_ = plainLabel(QString::fromStdString(support_.appName()), avenir(TextStyle::subheadline));
  appName_->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(appName_);
  row->addSpacing(8);
  row->addStretch(1);
  clear_ = button("Clear", avenir(TextStyle::body));
  connect(clear_, &QPushButton::clicked, this, [this] { support_.clear(); });
  row->addWidget(clear_);
  done_ = button("Done", avenir(TextStyle::body, kSemibold));
  done_->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(done_, &QPushButton::clicked, this, [this] {
    if (onDone_) onDone_();
  });
  row->addWidget(done_);
  return bar;
}

QLabel* AmbrelSupportChatView::intro() {
  intro_ = plainLabel(introText(), avenir(TextStyle::footnote));
  intro_->setWordWrap(true);
  intro_->setForegroundRole(QPalette::PlaceholderText);
  intro_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return intro_;
}

QString AmbrelSupportChatView::introText() const {
  // A null account and an account service without a signed-in user give the same text, without the
  // email clause.
  const bool signedIn = account_ && account_->account().has_value();
  return QString("Write to us: a problem, a question, an idea. Your message reaches our support team with the app's "
                 "version, your device and the system version%1.")
      .arg(signedIn ? ", and your account's email so we can answer you" : "");
}

void AmbrelSupportChatView::refreshIntro() { intro_->setText(introText()); }

QString AmbrelSupportChatView::status(const AmbrelSupportMessage& message) {
  const QString dot = QString::fromUtf8(" \u00b7 ");
  const QString date = QString::fromStdString(AmbrelSupportDate::format(message.id));
  switch (message.state) {
    case AmbrelSupportMessage::State::sending: return QString::fromUtf8("Sending\u2026");
    case AmbrelSupportMessage::State::sent:
      if (message.ticket) return "Sent" + dot + QString::fromStdString(*message.ticket) + dot + date;
      return "Sent" + dot + date;
    case AmbrelSupportMessage::State::failed:
      return message.error ? QString::fromStdString(*message.error) : QString("Not sent.");
  }
  // Reached only by a value outside the enumeration, as each named state returns above.
  return {};
}

AmbrelSupportChatView::Row AmbrelSupportChatView::bubble(const AmbrelSupportMessage& message) {
  Row row;
  row.widget = new QWidget;
  auto* column = new QVBoxLayout(row.widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  row.bubble = plainLabel(QString::fromStdString(message.text), avenir(TextStyle::body));
  row.bubble->setWordWrap(true);
  row.bubble->setMaximumWidth(520);
  // Margins, not style-sheet padding: a wrapped label measures its height with them.
  row.bubble->setContentsMargins(12, 8, 12, 8);
  row.bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row.bubble->setStyleSheet(QString("QLabel { background: %1; color: white; border-radius: 14px; }")
                                .arg(palette().color(QPalette::Highlight).name()));
  // A short text hugs its bubble; a long one wraps at the row's width.
  const QFontMetrics metrics(row.bubble->font());
  // Width of the text on a single line plus the left and right margins of 12 and 2 spare pixels
  // against rounding. A text 100 wide gives 126, which becomes the bubble's maximum width; one of
  // 500 gives 526 and keeps the limit of 520.
  const int natural = metrics.horizontalAdvance(row.bubble->text()) + 24 + 2;
  auto* bubbleRow = new QHBoxLayout;
  bubbleRow->setContentsMargins(0, 0, 0, 0);
  // The stretch soaks up whatever the bubble may not use, which pushes it to the trailing edge.
  // The bubble's factor of 100 against 1 here lets it grow to its maximum width first.
  bubbleRow->addStretch(1);
  row.bubble->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  if (!row.bubble->text().contains('\n') && natural < 520) row.bubble->setMaximumWidth(natural);
  bubbleRow->addWidget(row.bubble, 100);
  column->addLayout(bubbleRow);

  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  const bool failed = message.state == AmbrelSupportMessage::State::failed;
  row.status = plainLabel(status(message), avenir(TextStyle::caption));
  row.status->setWordWrap(true);
  row.status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row.status->setStyleSheet(failed ? "color: #d70015;" : "");
  // Only for messages that did not fail: the failed ones take their red from the style sheet set
  // above.
  if (!failed) row.status->setForegroundRole(QPalette::PlaceholderText);
  line->addWidget(row.status, 1);
  if (support_.canRetry(message)) {
    row.retry = button("Retry", avenir(TextStyle::caption, kSemibold));
    // The click comes long after this call, when the model's vector may have moved or dropped the
    // element, so the handler owns a copy and not the reference.
    const AmbrelSupportMessage copy = message;
    connect(row.retry, &QPushButton::clicked, this, [this, copy] { support_.retry(copy); });
    line->addWidget(row.retry, 0, Qt::AlignVCenter);
  }
  column->addLayout(line);
  return row;
}

QWidget* AmbrelSupportChatView::composer() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  row->setAlignment(Qt::AlignBottom);

  field_ = new QPlainTextEdit;
  field_->setPlaceholderText("Message");
  field_->setFont(avenir(TextStyle::body));
  field_->setTabChangesFocus(true);
  field_->setStyleSheet(
      "QPlainTextEdit { border: 1.5px solid rgba(128, 128, 128, 0.5); border-radius: 10px; padding: 8px 12px; "
      "background: palette(base); }");
  field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The handler uses `send_`, which is created further down, so nothing may change the text before
  // that. Trimming here disables the button for a draft of white space alone, the same texts
  // `send` turns down.
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    send_->setEnabled(!AmbrelSupport::trimmed(field_->toPlainText().toStdString()).empty());
    fitField();
  });
  row->addWidget(field_, 1, Qt::AlignBottom);

  send_ = button("Send", avenir(TextStyle::body, kSemibold));
  // A disabled button takes no shortcut: a blank draft is never sent.
  send_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  // The keypad's Enter is a different key from Return, so it needs its own shortcut. A QShortcut
  // knows nothing of the button's state, which is why the handler checks it before sending.
  auto* enter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
  connect(enter, &QShortcut::activated, this, [this] {
    if (send_->isEnabled()) sendDraft();
  });
  send_->setEnabled(false);
  connect(send_, &QPushButton::clicked, this, [this] { sendDraft(); });
  auto* sendBox = new QVBoxLayout;
  sendBox->setContentsMargins(0, 0, 0, 8);
  sendBox->addWidget(send_);
  row->addLayout(sendBox);
  // Fits once more when the event loop runs, because the field has no final width yet and the
  // number of wrapped lines depends on it.
  QTimer::singleShot(0, this, [this] { fitField(); });
  fitField();
  return bar;
}

// The plain-text document reports its height in lines, not pixels, wrapped lines included. The
// count is clamped, so an empty draft still gets 1 line and one of 9 lines gets 6.
void AmbrelSupportChatView::fitField() {
  // One to six lines, then it scrolls.
  const int lines = std::clamp(static_cast<int>(field_->document()->size().height()), 1, kFieldLines);
  // The 8 repeats the vertical padding in the field's style sheet, and the two must change
  // together. With a frame of 1 and a document margin of 4 this is 2 * 9 + 8 = 26, so three lines
  // with a spacing of 20 make a field 86 high.
  const int frame = 2 * (field_->frameWidth() + 8) + static_cast<int>(2 * field_->document()->documentMargin());
  field_->setFixedHeight(lines * field_->fontMetrics().lineSpacing() + frame);
}

void AmbrelSupportChatView::sendDraft() {
  // A refused text stays in the field. Clearing fires `textChanged`, which disables Send and
  // shrinks the field back to one line.
  if (support_.send(field_->toPlainText().toStdString())) field_->clear();
}

void AmbrelSupportChatView::refresh() {
  const auto& messages = support_.messages();
  appName_->setText(QString::fromStdString(support_.appName()));
  // Clear is offered only when it would remove something, since the model keeps the messages that
  // are still sending.
  clear_->setVisible(std::any_of(messages.begin(), messages.end(),
                                 [](const auto& m) { return m.state != AmbrelSupportMessage::State::sending; }));
  // Later: the Retry button that asked for this may still be in its click.
  for (Row& row : rows_) {
    listLayout_->removeWidget(row.widget);
    row.widget->hide();
    row.widget->deleteLater();
  }
  rows_.clear();
  // The rows stand between the intro and the closing stretch.
  for (const auto& message : messages) {
    Row row = bubble(message);
    // The stretch is the last item, so `count - 1` inserts just before it: with only intro and
    // stretch the first row goes to index 1, the next to 2, which keeps the model's order.
    listLayout_->insertWidget(listLayout_->count() - 1, row.widget);
    rows_.push_back(row);
  }
  if (const auto reason = support_.cannotSendReason()) {
    if (!cannotSend_) {
      cannotSend_ = plainLabel({}, avenir(TextStyle::footnote));
      cannotSend_->setWordWrap(true);
      cannotSend_->setStyleSheet("color: #d70015;");
      // Index 1 is right below the intro and above the rows, which have already been inserted at
      // this point.
      listLayout_->insertWidget(1, cannotSend_);
    }
    cannotSend_->setText(QString::fromStdString(*reason));
  } else if (cannotSend_) {
    // Can be deleted at once, unlike the rows: it is a bare label, so no click of its own can be
    // running. Its layout lets go of it by itself.
    delete cannotSend_;
    cannotSend_ = nullptr;
  }
  // A new message or a cleared history scrolls to the last row; a state change does not.
  if (messages.size() != shownCount_ && !messages.empty()) scrollToLast();
  shownCount_ = messages.size();
}

void AmbrelSupportChatView::scrollToLast() {
  // The list grows once its layout has run: the end is followed until the user scrolls.
  followEnd_ = true;
  // Covers a list whose range is already right, where no `rangeChanged` would follow to do the
  // jump.
  scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
}

void AmbrelSupportChatView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window is hidden and shown again with the same view, so each reopening starts at the
  // newest message.
  if (!support_.messages().empty()) scrollToLast();
}
