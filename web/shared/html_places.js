// Where the values of an `html` template land, read from its static text by the rules HTML's
// tokenizer follows, once per template. The places, in order: a string is static markup, a number
// the index of a value that lands in text, a `NameSlot` one that lands among a tag's names (the
// tag's or an attribute's: only markup of ours may go there), and an `AttributeValue` an attribute
// value that holds at least one value, so that it can be quoted and checked whole.
//
// A template that puts a value where no escaping makes it safe is refused when it is first read:
// in an event handler (the browser decodes the entities back into script), in `srcdoc` (a
// document of the page's own origin), in `style` or a <style> or <script> element, or in the value
// of an attribute a value names.

const BLANK = /[\t\n\f\r ]/;
// What may follow "<" for it to open a tag (or a comment, or a declaration) rather than be text.
const TAG_OPENER = /[a-zA-Z/!?]/;
// Attributes whose value the page follows as an address.
const ADDRESS_ATTRIBUTES = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'data']);
// Elements whose text is read as it stands, up to their end tag.
const RAW_TEXT_ELEMENTS = new Set(['script', 'style']);

const Text = 0;
const TagOpen = 1;
const TagName = 2;
const BeforeName = 3;
const Name = 4;
const AfterName = 5;
const BeforeValue = 6;
const Value = 7;
const RawText = 8;

// Attributes whose value is script, a document or style: a value of the page's never goes there.
function refusesValues(name) {
  return name === null || name.startsWith('on') || name === 'srcdoc' || name === 'style';
}

function refusal(name) {
  if (name === null) return 'a value in the value of an attribute that a value names';
  if (name === 'style') return 'a value in a style attribute (set a class, or a custom property through data-vars)';
  if (name === 'srcdoc') return 'a value in a srcdoc attribute';
  return `a value in the ${name} attribute (add a listener after render)`;
}

export class NameSlot {
  constructor(index) {
    this.index = index;
  }
}

// `quote` is the template's own quote, or '' when the template left the value unquoted;
// `pieces` are static strings and value indices; `address` says the value is followed as an
// address.
class AttributeValue {
  constructor(name, quote) {
    this.name = name;
    this.address = ADDRESS_ATTRIBUTES.has(name);
    this.quote = quote;
    this.pieces = [];
  }
}

// An unquoted value gets quotes from `html`, so a quote in its static text must not end it.
function addStatic(place, text) {
  if (text) place.pieces.push(place.quote ? text : text.replaceAll('"', '&quot;'));
}

class Reader {
  constructor() {
    this.text = ''; // the static text read, for the refusal's words
    this.places = [];
    this.markup = ''; // static markup not yet in places
    this.state = Text;
    this.tag = ''; // the tag being read, lower case ("/p" for an end tag); null when a value names it
    this.name = ''; // the attribute being read, lower case; null when a value names it
    this.value = null; // { place, text }: the attribute value being read
  }

  read(text) {
    this.text += text;
    for (const c of text) this.step(c);
  }

  step(c) {
    switch (this.state) {
      case Text:
      case TagOpen:
        this.markup += c;
        if (c === '<') this.state = TagOpen;
        else if (this.state === TagOpen && TAG_OPENER.test(c)) this.openTag(c.toLowerCase());
        else this.state = Text;
        return;
      case TagName:
        this.markup += c;
        if (c === '>') this.closeTag();
        else if (BLANK.test(c) || c === '/') this.state = BeforeName;
        else this.tag &&= this.tag + c.toLowerCase();
        return;
      case RawText:
        this.markup += c;
        if (this.markup.slice(-this.tag.length - 2).toLowerCase() === `</${this.tag}`) this.openTag(`/${this.tag}`);
        return;
      case BeforeName:
      case Name:
      case AfterName:
        this.markup += c;
        this.stepInNames(c);
        return;
      case BeforeValue:
        if (c === '"' || c === "'") {
          this.markup += c;
          this.openValue(c);
        } else if (BLANK.test(c) || c === '>') {
          this.markup += c;
          if (c === '>') this.closeTag();
        } else {
          this.openValue('');
          this.value.text += c;
        }
        return;
      case Value:
        this.stepInValue(c);
        return;
    }
  }

  stepInNames(c) {
    if (c === '>') this.closeTag();
    else if (c === '/') this.state = BeforeName;
    else if (c === '=' && this.state !== BeforeName) this.state = BeforeValue;
    else if (BLANK.test(c)) this.state = this.state === Name ? AfterName : this.state;
    else if (this.state === Name) this.name &&= this.name + c.toLowerCase();
    else {
      this.name = c.toLowerCase();
      this.state = Name;
    }
  }

  stepInValue(c) {
    const { quote } = this.value.place;
    if (quote ? c !== quote : !BLANK.test(c) && c !== '>') {
      this.value.text += c;
      return;
    }
    this.closeValue();
    this.state = BeforeName;
    if (quote) this.markup += c;
    else this.step(c);
  }

  openTag(tag) {
    this.tag = tag;
    this.state = TagName;
  }

  // The text of a <script> or <style> is not markup: it is read as it stands, up to its end tag.
  closeTag() {
    this.state = RAW_TEXT_ELEMENTS.has(this.tag) ? RawText : Text;
  }

  refuse(what) {
    throw new Error(`html: ${what} is refused, after "${this.text.slice(-60)}"`);
  }

  // A value lands where the static text before it left off.
  hole(index) {
    switch (this.state) {
      case RawText:
        this.refuse(`a value inside a <${this.tag}> element`);
        break;
      case BeforeValue:
        this.openValue('');
      // falls through: the value begins the attribute's value
      case Value:
        if (refusesValues(this.value.place.name)) this.refuse(refusal(this.value.place.name));
        addStatic(this.value.place, this.value.text);
        this.value.place.pieces.push(index);
        this.value.text = '';
        return;
      case TagOpen:
        this.openTag(null);
        break;
      case TagName:
        this.tag = null;
        break;
      case BeforeName:
      case AfterName:
        this.state = Name;
      // falls through: the value is (part of) an attribute's name
      case Name:
        this.name = null;
        break;
    }
    this.flush();
    this.places.push(this.state === Text ? index : new NameSlot(index));
  }

  openValue(quote) {
    this.value = { place: new AttributeValue(this.name, quote), text: '' };
    this.state = Value;
  }

  closeValue() {
    const { place, text } = this.value;
    this.value = null;
    if (!place.pieces.length) {
      this.markup += text;
      return;
    }
    addStatic(place, text);
    this.flush();
    this.places.push(place);
  }

  flush() {
    if (this.markup) this.places.push(this.markup);
    this.markup = '';
  }

  end() {
    if (this.value) this.closeValue();
    this.flush();
    return this.places;
  }
}

const PLACES = new WeakMap();

// The places of a template's static strings; the same strings give the same (cached) places.
export function templatePlaces(strings) {
  let places = PLACES.get(strings);
  if (places) return places;
  const reader = new Reader();
  strings.forEach((text, i) => {
    if (i) reader.hole(i - 1);
    reader.read(text);
  });
  places = reader.end();
  PLACES.set(strings, places);
  return places;
}
