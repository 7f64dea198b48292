/*
 * Wraps the host's list view and text box objects, which are reached through IDispatch by member
 * name, as the platform's list view and text box sinks. Accepts checks by name for the members
 * each wrapper later calls. The other methods look up the collection they need, ListItems or
 * ColumnHeaders, on every call and make late-bound calls on it.
 */
#include "win32/unvek/host_controls.h"

namespace unvek_win32 {

using win32::com::Automation;
using win32::com::Bstr;
using win32::com::Variant;

bool HostListView::Accepts(IDispatch* object) {
  return object && Automation::Has(object, "ListItems") && Automation::Has(object, "ColumnHeaders");
}

void HostListView::Clear() {
  auto items = Automation::GetObject(lv_.get(), "ListItems");
  Automation::Call(items.get(), "Clear", DISPATCH_METHOD, {}, nullptr);
}

int HostListView::ColumnCount() {
  auto headers = Automation::GetObject(lv_.get(), "ColumnHeaders");
  Variant count, n;
  // Count is requested both as a property get and as a method, and its variant is converted to
  // VT_I4 because the host may return another numeric type.
  Automation::Call(headers.get(), "Count", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, count.get());
  if (FAILED(VariantChangeType(n.get(), count.get(), 0, VT_I4))) {
    throw common::Error(common::ErrorKind::TypeMismatch);
  }
  return V_I4(&*n);
}

void HostListView::AddRow(const std::vector<std::string>& cells) {
  auto items = Automation::GetObject(lv_.get(), "ListItems");
  // An empty row still adds one item, with empty text.
  Bstr text(cells.empty() ? std::string() : cells[0]);
  Variant added, item;
  // The first two arguments are left missing, as in Basic's Add(, , text); the new ListItem comes
  // back in added.
  Automation::Call(items.get(), "Add", DISPATCH_METHOD,
                   {Automation::MissingArgument(), Automation::MissingArgument(), Automation::Text(text)},
                   added.get());
  if (FAILED(VariantChangeType(item.get(), added.get(), 0, VT_DISPATCH)) || !V_DISPATCH(&*item)) {
    throw common::Error(common::ErrorKind::TypeMismatch);
  }
  // cells[0] is the item's own text. Each later cell i is written to SubItems(i), so cell 1 lands
  // in the first subitem.
  for (std::size_t i = 1; i < cells.size(); ++i) {
    Bstr cell(cells[i]);
    Automation::Call(V_DISPATCH(&*item), "SubItems", DISPATCH_PROPERTYPUT,
                     {Automation::Long(static_cast<LONG>(i)), Automation::Text(cell)}, nullptr);
  }
}

bool HostTextBox::Accepts(IDispatch* object) { return object && Automation::Has(object, "Text"); }

void HostTextBox::SetText(const std::string& text) {
  Bstr value(text);
  Automation::Call(box_.get(), "Text", DISPATCH_PROPERTYPUT, {Automation::Text(value)}, nullptr);
}

}  // namespace unvek_win32
