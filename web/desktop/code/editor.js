// `CodeEditor`: the read-only source viewer of the code view over CodeMirror 6. This module is
// loaded on first use; each language is loaded the first time a file of it is shown.
import { Compartment, EditorSelection, EditorState, RangeSet, StateEffect, StateField } from '@codemirror/state';
import {
  EditorView,
  GutterMarker,
  crosshairCursor,
  drawSelection,
  gutter,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from '@codemirror/view';
import { defaultKeymap } from '@codemirror/commands';
import {
  HighlightStyle,
  LanguageDescription,
  bracketMatching,
  foldGutter,
  foldKeymap,
  syntaxHighlighting,
} from '@codemirror/language';
import { gotoLine, highlightSelectionMatches, openSearchPanel, searchKeymap } from '@codemirror/search';
import { languages } from '@codemirror/language-data';
import { tags } from '@lezer/highlight';
import { BLAME_WIDTH_TEXT, CHANGE_TITLES, blameLabel, blameTitle, placeMarks } from './marks.js';

class ChangeMarker extends GutterMarker {
  constructor(kind) {
    super();
    this.kind = kind;
  }
  eq(other) {
    return other.kind === this.kind;
  }
  toDOM() {
    const bar = document.createElement('div');
    bar.className = `tb-ch tb-ch-${this.kind}`;
    bar.title = CHANGE_TITLES[this.kind];
    return bar;
  }
}

// Its blame range is `blame`: a field named `range` would hide the marker's own range() method.
class BlameMarker extends GutterMarker {
  constructor(blame, index, first) {
    super();
    this.blame = blame;
    this.index = index;
    this.first = first;
  }
  eq(other) {
    return other.blame === this.blame && other.first === this.first;
  }
  toDOM() {
    const entry = document.createElement('div');
    entry.className = `tb-bl${this.index % 2 ? ' odd' : ''}${this.blame.uncommitted ? ' new' : ''}`;
    entry.textContent = this.first ? blameLabel(this.blame) : '';
    entry.title = blameTitle(this.blame);
    return entry;
  }
}

class SpacerMarker extends GutterMarker {
  toDOM() {
    const entry = document.createElement('div');
    entry.className = 'tb-bl';
    entry.textContent = BLAME_WIDTH_TEXT;
    return entry;
  }
}

const setChangesEffect = StateEffect.define();
const setBlameEffect = StateEffect.define();

// A set of gutter markers that any change of the text clears; the caller sets them again.
function markField(effect) {
  return StateField.define({
    create: () => RangeSet.empty,
    update(value, transaction) {
      let next = transaction.docChanged ? RangeSet.empty : value;
      for (const e of transaction.effects) if (e.is(effect)) next = e.value;
      return next;
    },
  });
}

const changesField = markField(setChangesEffect);
const blameField = markField(setBlameEffect);

function markerSet(doc, marks, make) {
  return RangeSet.of(marks.map((mark) => make(mark).range(doc.line(mark.line).from)));
}

const changeGutter = gutter({ class: 'tb-changes', markers: (view) => view.state.field(changesField) });
const blameGutter = gutter({
  class: 'tb-blame',
  markers: (view) => view.state.field(blameField),
  initialSpacer: () => new SpacerMarker(),
});

const highlight = HighlightStyle.define([
  { tag: tags.comment, color: 'var(--muted)', fontStyle: 'italic' },
  {
    tag: [tags.keyword, tags.controlKeyword, tags.operatorKeyword, tags.definitionKeyword, tags.moduleKeyword, tags.modifier, tags.self],
    color: 'var(--c5)',
  },
  { tag: [tags.string, tags.special(tags.string), tags.regexp, tags.character, tags.escape], color: 'var(--c6)' },
  { tag: [tags.number, tags.bool, tags.null, tags.atom, tags.unit], color: 'var(--c1)' },
  {
    tag: [tags.function(tags.variableName), tags.function(tags.definition(tags.variableName)), tags.macroName, tags.function(tags.propertyName)],
    color: 'var(--c4)',
  },
  { tag: [tags.typeName, tags.className, tags.namespace], color: 'var(--c3)' },
  { tag: [tags.propertyName, tags.attributeName, tags.labelName], color: 'var(--c7)' },
  { tag: [tags.tagName, tags.heading], color: 'var(--c2)', fontWeight: '600' },
  { tag: [tags.meta, tags.annotation, tags.processingInstruction, tags.documentMeta], color: 'var(--c8)' },
  { tag: [tags.link, tags.url], color: 'var(--c1)', textDecoration: 'underline' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strong, fontWeight: '700' },
  { tag: tags.invalid, color: 'var(--st-needs)' },
]);

const accentMix = (percent) => `color-mix(in srgb, var(--accent) ${percent}%, transparent)`;
const mix = (variable, percent) => `color-mix(in srgb, var(${variable}) ${percent}%, transparent)`;

const theme = EditorView.theme({
  '&': { height: '100%', color: 'var(--text)', backgroundColor: 'var(--bg)', fontSize: '13px' },
  '.cm-scroller': { fontFamily: 'var(--mono-font)', lineHeight: '1.5' },
  '.cm-content': { caretColor: 'var(--accent)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--accent)' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection': {
    backgroundColor: `${accentMix(28)} !important`,
  },
  '.cm-gutters': { backgroundColor: 'var(--side)', color: 'var(--faint)', borderRight: '1px solid var(--line)' },
  '.cm-activeLine': { backgroundColor: mix('--panel', 60) },
  '.cm-activeLineGutter': { backgroundColor: 'var(--panel)', color: 'var(--text)' },
  '.cm-foldPlaceholder': { backgroundColor: 'var(--panel2)', border: '1px solid var(--line)', color: 'var(--muted)' },
  '.cm-searchMatch': { backgroundColor: mix('--st-working', 30) },
  '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: mix('--st-working', 60) },
  '.cm-selectionMatch': { backgroundColor: mix('--c1', 18) },
  '&.cm-focused .cm-matchingBracket': { outline: '1px solid var(--muted)', backgroundColor: 'transparent' },
  '.cm-panels': { backgroundColor: 'var(--side)', color: 'var(--text)' },
  '.cm-panels input, .cm-panels button, .cm-panels label': { fontSize: '12px' },
  '.tb-changes': { width: '4px', minWidth: '4px' },
  '.tb-changes .cm-gutterElement': { position: 'relative', padding: '0' },
  '.tb-ch-A': { position: 'absolute', left: '0', top: '0', bottom: '0', width: '3px', backgroundColor: 'var(--st-done)' },
  '.tb-ch-M': { position: 'absolute', left: '0', top: '0', bottom: '0', width: '3px', backgroundColor: 'var(--c1)' },
  '.tb-ch-D': {
    position: 'absolute',
    left: '0',
    bottom: '-4px',
    width: '0',
    height: '0',
    borderTop: '4px solid transparent',
    borderBottom: '4px solid transparent',
    borderLeft: '5px solid var(--st-needs)',
  },
  '.tb-blame': { backgroundColor: 'var(--side)', font: '11px sans-serif', color: 'var(--muted)', whiteSpace: 'nowrap' },
  '.tb-blame .cm-gutterElement': { padding: '0 6px' },
  '.tb-bl.odd': { opacity: '0.8' },
  '.tb-bl.new': { color: 'var(--st-done)' },
});

const keys = [
  // Ctrl+G goes to a line before the search binding of the same keys.
  { key: 'Mod-g', run: gotoLine, preventDefault: true },
  ...searchKeymap,
  ...foldKeymap,
  ...defaultKeymap,
];

export class CodeEditor {
  constructor(element) {
    this.blameSlot = new Compartment();
    this.languageSlot = new Compartment();
    this.saved = new Map(); // key -> { state, scroll }
    this.key = null;
    this.view = new EditorView({ parent: element, state: this.freshState('') });
  }

  freshState(text) {
    return EditorState.create({
      doc: text,
      extensions: [
        this.blameSlot.of([]),
        changesField,
        blameField,
        lineNumbers(),
        changeGutter,
        highlightActiveLineGutter(),
        highlightSpecialChars(),
        foldGutter(),
        drawSelection(),
        EditorState.allowMultipleSelections.of(true),
        syntaxHighlighting(highlight),
        bracketMatching(),
        rectangularSelection(),
        crosshairCursor(),
        highlightActiveLine(),
        highlightSelectionMatches(),
        EditorState.readOnly.of(true),
        keymap.of(keys),
        theme,
        this.languageSlot.of([]),
      ],
    });
  }

  async show(key, fileName, text, options = {}) {
    if (this.key !== null) this.saved.set(this.key, { state: this.view.state, scroll: this.view.scrollSnapshot() });
    const saved = this.saved.get(key);
    this.key = key;
    if (saved && saved.state.doc.toString() === text) {
      this.view.setState(saved.state);
      this.view.dispatch({ effects: saved.scroll });
    } else {
      this.saved.delete(key);
      this.view.setState(this.freshState(text));
      // At once: a scroll request would wait for the next measure and could undo a scroll made meanwhile.
      this.view.scrollDOM.scrollTop = 0;
    }
    await this.loadLanguage(key, fileName);
    if (options.line) this.goTo(options.line);
  }

  async loadLanguage(key, fileName) {
    const description = LanguageDescription.matchFilename(languages, fileName);
    if (!description) return;
    let support = description.support;
    if (!support) {
      try {
        support = await description.load();
      } catch {
        return;
      }
    }
    if (this.key !== key || this.languageSlot.get(this.view.state) === support) return;
    this.view.dispatch({ effects: this.languageSlot.reconfigure(support) });
  }

  setChanges(ranges) {
    const state = this.view.state;
    const marks = placeMarks(ranges, state.doc.lines).filter((mark) => CHANGE_TITLES[ranges[mark.index].kind]);
    const set = markerSet(state.doc, marks, (mark) => new ChangeMarker(ranges[mark.index].kind));
    this.view.dispatch({ effects: setChangesEffect.of(set) });
  }

  setBlame(ranges) {
    if (!ranges) {
      this.view.dispatch({ effects: [this.blameSlot.reconfigure([]), setBlameEffect.of(RangeSet.empty)] });
      return;
    }
    const state = this.view.state;
    const set = markerSet(state.doc, placeMarks(ranges, state.doc.lines), (mark) => new BlameMarker(ranges[mark.index], mark.index, mark.first));
    this.view.dispatch({ effects: [this.blameSlot.reconfigure(blameGutter), setBlameEffect.of(set)] });
  }

  replace(key, text) {
    if (key !== this.key) {
      this.saved.delete(key);
      return;
    }
    const view = this.view;
    const cursorLine = view.state.doc.lineAt(view.state.selection.main.head).number;
    // The scroll offset is kept: a scroll snapshot taken against the first line, whose top is
    // known exactly even while the new text's other lines are not measured yet.
    const snapshot = view.scrollSnapshot();
    const offset = view.lineBlockAt(0).top - view.scrollDOM.scrollTop;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    const doc = view.state.doc;
    const { constructor: Target, y, x, xMargin } = snapshot.value;
    view.dispatch({
      selection: { anchor: doc.line(Math.min(cursorLine, doc.lines)).from },
      effects: snapshot.type.of(new Target(EditorSelection.cursor(0), y, x, offset, xMargin, true)),
    });
  }

  forget(key) {
    this.saved.delete(key);
  }

  goTo(line) {
    const doc = this.view.state.doc;
    const target = doc.line(Math.min(Math.max(1, Math.floor(Number(line)) || 1), doc.lines));
    this.view.dispatch({
      selection: { anchor: target.from },
      effects: EditorView.scrollIntoView(target.from, { y: 'center' }),
    });
    this.view.focus();
  }

  find() {
    this.view.focus();
    openSearchPanel(this.view);
  }

  focus() {
    this.view.focus();
  }

  lineCount() {
    return this.view.state.doc.lines;
  }
}
