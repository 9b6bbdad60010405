// gui::Dialog and its controls over a QDialog with absolutely placed widgets.
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>
#include <map>
#include <stdexcept>

#include "runtime/gui/gui_internal.h"

namespace pex::gui {
namespace {

class DialogWindow : public QDialog {
 public:
  DialogWindow(QWidget* owner, Qt::WindowFlags flags) : QDialog(owner, flags) {}

  std::function<void()> onUserClose;
  QPushButton* cancelButton = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (onUserClose) guarded(onUserClose);
    event->accept();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Escape presses the cancel button; a dialog without one ignores it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      if (cancelButton != nullptr && cancelButton->isEnabled()) cancelButton->click();
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
};

class TextEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  std::function<void()> onGotFocus;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    if (onGotFocus) guarded(onGotFocus);
  }
};

// Text as a label without an access-key target shows it: "&&" is one '&',
// a single '&' only marks the next letter.
QString withoutAccessKeys(const QString& caption) {
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&' && i + 1 < caption.size())
      ++i;
    else if (caption[i] == u'&')
      continue;
    shown += caption[i];
  }
  return shown;
}

}  // namespace
}  // namespace pex::gui

namespace gui {

using pex::gui::toQString;
using pex::gui::toStdString;

struct Control::Impl {
  std::string name;
  int index = -1;
  QWidget* widget = nullptr;  // owned by its Qt parent
  std::string caption;
  Alignment alignment = Alignment::Left;
  Control* buddy = nullptr;
  bool isDefault = false;
  bool isCancel = false;
  QButtonGroup* group = nullptr;
  std::function<void()> handler;
  std::function<void(int)> indexHandler;

  template <typename W>
  W* as() const {
    return static_cast<W*>(widget);
  }
};

Control::Control(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Control::~Control() = default;

const std::string& Control::Name() const { return impl_->name; }
int Control::Index() const { return impl_->index; }
bool Control::Enabled() const { return impl_->widget->isEnabled(); }
void Control::SetEnabled(bool enabled) { impl_->widget->setEnabled(enabled); }
void Control::SetFocus() {
  impl_->widget->setFocus(Qt::OtherFocusReason);
  pex::gui::rethrowHeld();
}
bool Control::HasFocus() const { return impl_->widget->hasFocus(); }
int Control::Left() const { return pex::gui::pixelsToTwipsX(impl_->widget->x()); }
int Control::Top() const { return pex::gui::pixelsToTwipsY(impl_->widget->y()); }
int Control::Width() const { return pex::gui::pixelsToTwipsX(impl_->widget->width()); }
int Control::Height() const { return pex::gui::pixelsToTwipsY(impl_->widget->height()); }

std::string Frame::Caption() const { return toStdString(impl().as<QGroupBox>()->title()); }

std::string Label::Caption() const { return impl().caption; }
std::string Label::DisplayText() const {
  return toStdString(pex::gui::withoutAccessKeys(toQString(impl().caption)));
}
Alignment Label::Align() const { return impl().alignment; }
Control* Label::Buddy() const { return impl().buddy; }

std::string TextBox::Text() const { return toStdString(impl().as<QLineEdit>()->text()); }
void TextBox::SetText(std::string_view text) { impl().as<QLineEdit>()->setText(toQString(text)); }
int TextBox::MaxLength() const {
  const int length = impl().as<QLineEdit>()->maxLength();
  return length == 32767 ? 0 : length;
}
void TextBox::SetMaxLength(int length) {
  if (length < 0) throw std::out_of_range("negative maximum text length");
  impl().as<QLineEdit>()->setMaxLength(length == 0 ? 32767 : length);
}
int TextBox::SelStart() const {
  const QLineEdit* edit = impl().as<QLineEdit>();
  return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}
int TextBox::SelLength() const { return static_cast<int>(impl().as<QLineEdit>()->selectedText().size()); }
void TextBox::SetSelStart(int start) {
  QLineEdit* edit = impl().as<QLineEdit>();
  edit->setCursorPosition(std::clamp(start, 0, static_cast<int>(edit->text().size())));
}
void TextBox::SetSelLength(int length) {
  QLineEdit* edit = impl().as<QLineEdit>();
  const int start = SelStart();
  const int available = static_cast<int>(edit->text().size()) - start;
  edit->setSelection(start, std::clamp(length, 0, available));
}
void TextBox::SetGotFocusHandler(std::function<void()> handler) {
  static_cast<pex::gui::TextEdit*>(impl().widget)->onGotFocus = std::move(handler);
}

void ComboBox::Clear() {
  const QSignalBlocker quiet(impl().widget);
  impl().as<QComboBox>()->clear();
}
void ComboBox::AddItem(std::string_view text) {
  QComboBox* combo = impl().as<QComboBox>();
  const QSignalBlocker quiet(combo);
  // Qt selects the first item added to an empty list; a new list has none.
  const int selected = combo->currentIndex();
  combo->addItem(toQString(text));
  combo->setCurrentIndex(selected);
}
int ComboBox::ListCount() const { return impl().as<QComboBox>()->count(); }
std::string ComboBox::List(int index) const {
  if (index < 0 || index >= ListCount()) throw std::out_of_range("list index outside the list");
  return toStdString(impl().as<QComboBox>()->itemText(index));
}
int ComboBox::ListIndex() const { return impl().as<QComboBox>()->currentIndex(); }
void ComboBox::SetListIndex(int index) {
  if (index < -1 || index >= ListCount()) throw std::out_of_range("list index outside the list");
  impl().as<QComboBox>()->setCurrentIndex(index);
  pex::gui::rethrowHeld();
}
void ComboBox::SetClickHandler(std::function<void()> handler) { impl().handler = std::move(handler); }

std::string OptionButton::Caption() const { return impl().caption; }
bool OptionButton::Value() const { return impl().as<QRadioButton>()->isChecked(); }
void OptionButton::SetValue(bool selected) {
  QRadioButton* button = impl().as<QRadioButton>();
  if (selected) {
    button->setChecked(true);
  } else {
    // An exclusive group keeps its selection; clearing it needs the group open.
    impl().group->setExclusive(false);
    button->setChecked(false);
    impl().group->setExclusive(true);
  }
  pex::gui::rethrowHeld();
}
void OptionButton::SetClickHandler(std::function<void(int)> handler) {
  impl().indexHandler = std::move(handler);
}

std::string CommandButton::Caption() const { return impl().caption; }
bool CommandButton::IsDefault() const { return impl().isDefault; }
bool CommandButton::IsCancel() const { return impl().isCancel; }
void CommandButton::SetClickHandler(std::function<void()> handler) { impl().handler = std::move(handler); }
void CommandButton::Click() {
  impl().as<QPushButton>()->click();
  pex::gui::rethrowHeld();
}

// Captions are laid out in twips for the system's narrow dialog font; where
// ours needs more room, the control grows (towards its alignment while it
// stays inside its container) rather than cutting the caption off.
namespace {
void growToFitCaption(QWidget* widget, bool rightAligned) {
  const int needed = widget->sizeHint().width();
  const int extra = needed - widget->width();
  if (extra <= 0) return;
  QRect geometry = widget->geometry();
  if (rightAligned && geometry.left() >= extra)
    geometry.setLeft(geometry.left() - extra);
  else
    geometry.setWidth(needed);
  widget->setGeometry(geometry);
}
}  // namespace

// ---------------------------------------------------------------------------
// The dialog.

struct Dialog::Impl {
  std::unique_ptr<pex::gui::DialogWindow> window;
  std::vector<std::unique_ptr<Control>> controls;  // destroyed before the window
  std::vector<Control*> labelsWithoutBuddy;
  std::map<std::pair<QWidget*, std::string>, QButtonGroup*> optionGroups;
  bool closeRequested = false;

  QWidget* parentOf(Frame* container) const {
    return container == nullptr ? static_cast<QWidget*>(window.get()) : container->impl().widget;
  }

  template <typename T>
  T& add(std::string_view name, int index, QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(pex::gui::twipsToPixelsX(left), pex::gui::twipsToPixelsY(top),
                        pex::gui::twipsToPixelsX(width), pex::gui::twipsToPixelsY(height));
    auto impl = std::make_unique<Control::Impl>();
    impl->name = name;
    impl->index = index;
    impl->widget = widget;
    auto control = std::make_unique<T>(std::move(impl));
    T& result = *control;
    controls.push_back(std::move(control));
    return result;
  }

  // A label's access key moves focus to the next control that can take it.
  void giveBuddyToWaitingLabels(Control& target) {
    for (Control* label : labelsWithoutBuddy) {
      label->impl().buddy = &target;
      auto* qtLabel = label->impl().as<QLabel>();
      qtLabel->setText(toQString(label->impl().caption));
      qtLabel->setBuddy(target.impl().widget);
    }
    labelsWithoutBuddy.clear();
  }
};

Dialog::Dialog(std::string_view caption, int clientWidthTwips, int clientHeightTwips,
               StartUpPosition position)
    : impl_(std::make_unique<Impl>()) {
  // Qt centres a dialog on its parent; one without a parent goes where Qt puts
  // new dialogs.
  QWidget* owner = position == StartUpPosition::CenterOwner ? pex::gui::activeFormWindow() : nullptr;
  const Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                                Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  impl_->window = std::make_unique<pex::gui::DialogWindow>(owner, flags);
  pex::gui::DialogWindow& window = *impl_->window;
  window.setWindowTitle(toQString(caption));
  // Layouts in twips are drawn up for the small sans-serif dialog font of
  // 8 points; a larger desktop font would clip captions.
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8.0);
  window.setFont(font);
  window.setFixedSize(pex::gui::twipsToPixelsX(clientWidthTwips),
                      pex::gui::twipsToPixelsY(clientHeightTwips));
  window.setModal(true);
  window.onUserClose = [this] { OnClose(); };
  window.winId();
  if (owner == nullptr) {
    if (QWidget* form = pex::gui::activeFormWindow(); form != nullptr && form->windowHandle() != nullptr)
      window.windowHandle()->setTransientParent(form->windowHandle());
  }
  pex::gui::initWindowStyle(&window, static_cast<std::int32_t>(0x80C80080u));  // popup, caption, system menu
}

Dialog::~Dialog() { impl_->window->onUserClose = nullptr; }

std::string Dialog::Caption() const { return toStdString(impl_->window->windowTitle()); }
int Dialog::ScaleWidth() const { return impl_->window->width(); }
int Dialog::ScaleHeight() const { return impl_->window->height(); }
HWND Dialog::hWnd() const { return static_cast<HWND>(impl_->window->winId()); }

Frame& Dialog::AddFrame(std::string_view name, std::string_view caption, int left, int top, int width,
                        int height, Frame* container) {
  auto* box = new QGroupBox(toQString(caption), impl_->parentOf(container));
  return impl_->add<Frame>(name, -1, box, left, top, width, height);
}

Label& Dialog::AddLabel(std::string_view name, std::string_view caption, int left, int top, int width,
                        int height, Alignment alignment, Frame* container) {
  const QString text = toQString(caption);
  auto* label = new QLabel(pex::gui::withoutAccessKeys(text), impl_->parentOf(container));
  const Qt::Alignment horizontal = alignment == Alignment::Right    ? Qt::AlignRight
                                   : alignment == Alignment::Center ? Qt::AlignHCenter
                                                                    : Qt::AlignLeft;
  label->setAlignment(horizontal | Qt::AlignTop);
  Label& result = impl_->add<Label>(name, -1, label, left, top, width, height);
  result.impl().caption = caption;
  result.impl().alignment = alignment;
  if (width == 0) {
    // Sized to the text with its access key marked, as it will be shown.
    QLabel measure(text);
    measure.setFont(label->font());
    label->resize(measure.sizeHint());
  } else {
    growToFitCaption(label, alignment == Alignment::Right);
  }
  impl_->labelsWithoutBuddy.push_back(&result);
  return result;
}

TextBox& Dialog::AddTextBox(std::string_view name, int left, int top, int width, int height,
                            Frame* container) {
  auto* edit = new pex::gui::TextEdit(impl_->parentOf(container));
  TextBox& result = impl_->add<TextBox>(name, -1, edit, left, top, width, height);
  impl_->giveBuddyToWaitingLabels(result);
  return result;
}

ComboBox& Dialog::AddComboBox(std::string_view name, int left, int top, int width, int height,
                              Frame* container) {
  auto* combo = new QComboBox(impl_->parentOf(container));
  combo->setEditable(false);
  ComboBox& result = impl_->add<ComboBox>(name, -1, combo, left, top, width, height);
  Control::Impl* raw = &result.impl();
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [raw](int) {
    if (raw->handler) pex::gui::guarded(raw->handler);
  });
  impl_->giveBuddyToWaitingLabels(result);
  return result;
}

OptionButton& Dialog::AddOptionButton(std::string_view name, int index, std::string_view caption, int left,
                                      int top, int width, int height, Frame* container) {
  QWidget* parent = impl_->parentOf(container);
  auto* button = new QRadioButton(toQString(caption), parent);
  button->setAutoExclusive(false);
  QButtonGroup*& group = impl_->optionGroups[{parent, std::string(name)}];
  if (group == nullptr) {
    group = new QButtonGroup(impl_->window.get());
    group->setExclusive(true);
  }
  group->addButton(button);
  OptionButton& result = impl_->add<OptionButton>(name, index, button, left, top, width, height);
  growToFitCaption(button, false);
  Control::Impl* raw = &result.impl();
  raw->caption = caption;
  raw->group = group;
  QObject::connect(button, &QRadioButton::toggled, button, [raw](bool selected) {
    if (selected && raw->indexHandler) pex::gui::guarded([raw] { raw->indexHandler(raw->index); });
  });
  impl_->giveBuddyToWaitingLabels(result);
  return result;
}

CommandButton& Dialog::AddCommandButton(std::string_view name, std::string_view caption, int left, int top,
                                        int width, int height, bool isDefault, bool isCancel,
                                        Frame* container) {
  auto* button = new QPushButton(toQString(caption), impl_->parentOf(container));
  button->setDefault(isDefault);
  if (isCancel) impl_->window->cancelButton = button;
  CommandButton& result = impl_->add<CommandButton>(name, -1, button, left, top, width, height);
  Control::Impl* raw = &result.impl();
  raw->caption = caption;
  raw->isDefault = isDefault;
  raw->isCancel = isCancel;
  QObject::connect(button, &QPushButton::clicked, button, [raw] {
    if (raw->handler) pex::gui::guarded(raw->handler);
  });
  impl_->giveBuddyToWaitingLabels(result);
  return result;
}

Control* Dialog::FindControl(std::string_view name, int index) const {
  for (const auto& control : impl_->controls)
    if (control->Name() == name && control->Index() == index) return control.get();
  return nullptr;
}

void Dialog::ShowModal() {
  impl_->closeRequested = false;
  Load();
  if (impl_->closeRequested) return;
  pex::gui::DialogWindow& window = *impl_->window;
  const pex::gui::ModalScope modal(&window);
  QTimer::singleShot(0, &window,
                     [this] { pex::gui::guarded([this] { pex::gui::runModalShownHandler(*this); }); });
  window.exec();
  pex::gui::rethrowHeld();
}

void Dialog::Close() {
  impl_->closeRequested = true;
  impl_->window->done(QDialog::Accepted);
}

bool Dialog::IsVisible() const { return impl_->window->isVisible(); }

}  // namespace gui
