// The page's interactive elements as a listbox: arrow keys move, Enter or a
// click activates the element in the page. Every field is shown as text.
import type { ElementInfo } from '../contract/records';
import { h } from '../dom';
import { ListBox } from '../list_box';

export class ElementsList extends ListBox<ElementInfo> {
  constructor(activate: (info: ElementInfo) => void) {
    super({
      id: 'browser-elements-list', label: 'browser_elements', className: 'elements-list', rowClass: 'element-row', openOnClick: true,
      row: (info) => {
        const meta = [info.type, info.name].filter((part): part is string => !!part).join(' · ');
        return [
          h('span', { class: 'element-ref' }, info.ref),
          h('span', { class: 'element-tag' }, info.tag),
          meta ? h('span', { class: 'element-meta' }, meta) : null,
          info.text ? h('span', { class: 'element-text' }, info.text) : null,
        ];
      },
      open: activate,
    });
  }
}
