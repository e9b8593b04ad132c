// Line icons drawn on a 24-point grid with the current text colour.

const PATHS = {
  phone: 'M7 3.8h2.4l1.3 3.9-1.9 1.2a11.5 11.5 0 0 0 6.3 6.3l1.2-1.9 3.9 1.3v2.4a2 2 0 0 1-2.2 2A16 16 0 0 1 5 6a2 2 0 0 1 2-2.2z',
  hangup: 'M3.6 13.6c4.6-4.2 12.2-4.2 16.8 0l-.2 2.6-3.8-.8-.4-2.6a11 11 0 0 0-8 0l-.4 2.6-3.8.8z',
  sliders: 'M4 7h9M17 7h3M4 17h3M11 17h9M15 5v4M9 15v4',
  chevronDown: 'M7 10l5 5 5-5',
  chevronUp: 'M7 14l5-5 5 5',
  back: 'M14.5 6l-6 6 6 6',
  send: 'M12 19V6M6.5 11.5L12 6l5.5 5.5',
  stop: 'M8 8h8v8H8z',
  capture: 'M4 8.5V5.8A1.8 1.8 0 0 1 5.8 4h2.7M15.5 4h2.7A1.8 1.8 0 0 1 20 5.8v2.7M20 15.5v2.7a1.8 1.8 0 0 1-1.8 1.8h-2.7M8.5 20H5.8A1.8 1.8 0 0 1 4 18.2v-2.7',
  close: 'M7 7l10 10M17 7L7 17',
  mic: 'M12 3.5a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0v-5a3 3 0 0 1 3-3zM6 11a6 6 0 0 0 12 0M12 17v3.5',
  micOff: 'M12 3.5a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0v-5a3 3 0 0 1 3-3zM6 11a6 6 0 0 0 12 0M12 17v3.5M4 4l16 16',
  file: 'M13.5 3.5H7.5a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h9a2 2 0 0 0 2-2V8.5zM13.5 3.5v5h5',
  alert: 'M12 8v5M12 16.2v.3M12 3.5a8.5 8.5 0 1 1 0 17 8.5 8.5 0 0 1 0-17z',
  download: 'M12 4v11M7.5 10.5L12 15l4.5-4.5M5 20h14',
  copy: 'M9 9h10v10H9zM15 9V5H5v10h4',
  share: 'M5 12v6.5A1.5 1.5 0 0 0 6.5 20h11a1.5 1.5 0 0 0 1.5-1.5V12M12 3.5V15M7.5 8L12 3.5 16.5 8',
  power: 'M12 3.5v8M6.6 6.6a7.5 7.5 0 1 0 10.8 0',
  search: 'M10.5 4a6.5 6.5 0 1 1 0 13 6.5 6.5 0 0 1 0-13zM15.5 15.5L20 20',
};

const SVG = 'http://www.w3.org/2000/svg';

export function icon(name, size = 18) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', size);
  svg.setAttribute('height', size);
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add('icon');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', PATHS[name]);
  svg.append(path);
  return svg;
}
