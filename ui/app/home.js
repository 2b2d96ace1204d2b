// Home, Help and the welcome popup.

const SLIDE_MS = 6000;
let slideAt = 0;
let slideTimer = null;
let heroHovered = false;
const reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;

function heroPictures() {
  return [...document.querySelectorAll('#hero .hero-pic')];
}

function showSlide(i) {
  const pics = heroPictures();
  if (!pics.length) return;
  slideAt = ((i % pics.length) + pics.length) % pics.length;
  const dots = document.querySelectorAll('#hero .hero-dots button');
  pics.forEach((pic, n) => pic.classList.toggle('on', n === slideAt));
  dots.forEach((dot, n) => {
    if (n === slideAt) dot.setAttribute('aria-current', 'true');
    else dot.removeAttribute('aria-current');
  });
  $('hero-cap').textContent = pics[slideAt].dataset.caption;
}

function nextSlide() {
  if (heroHovered || !onScreen('home') || (reducedMotion && reducedMotion.matches)) return;
  showSlide(slideAt + 1);
}

function restartSlides() {
  if (slideTimer) clearInterval(slideTimer);
  slideTimer = setInterval(nextSlide, SLIDE_MS);
}

function setUpHero() {
  const hero = $('hero');
  const dots = hero.querySelector('.hero-dots');
  heroPictures().forEach((pic, n) => {
    const dot = document.createElement('button');
    dot.type = 'button';
    dot.className = 'hero-dot';
    dot.setAttribute('aria-label', pic.dataset.caption);
    dot.addEventListener('click', () => {
      showSlide(n);
      restartSlides();
    });
    dots.appendChild(dot);
  });
  hero.addEventListener('mouseenter', () => (heroHovered = true));
  hero.addEventListener('mouseleave', () => (heroHovered = false));
  showSlide(0);
  restartSlides();
}

function setUpHome() {
  setUpHero();
  $('start').appendChild(arrowIcon());
  $('start').addEventListener('click', () => show('files'));
}

/* Help */

// The screen Help returns to.
let helpFrom = 'home';

function openHelp() {
  if (onScreen('help')) return;
  helpFrom = currentScreen();
  show('help');
  $('help-logs').disabled = flow.inst === null;
  $('help-licences').hidden = true;
  askOr('licences_folder', { open: false }, false).then((there) => {
    $('help-licences').hidden = there !== true;
  });
}

function setUpHelp() {
  $('help-back').addEventListener('click', () => show(helpFrom));
  $('help-logs').addEventListener('click', () => {
    const inst = flow.inst;
    if (!inst) return;
    ask('open_folder', { install: inst.install, which: 'logs', saves: inst.saves }).catch((e) =>
      popup('Something went wrong', errorText(e)),
    );
  });
  $('help-licences').addEventListener('click', () => askOr('licences_folder', { open: true }, false));
  $('help-report').addEventListener('click', () => openReport());
  $('help-reports').addEventListener('click', () => openReports());
}

/* Welcome */

const WELCOME_KEY = 'qor.welcome.hidden';
const FEATURES = [
  'Up to 4K',
  '21:9 and 32:9',
  'Soft and contact shadows',
  'TAA · SMAA',
  'DLSS · FSR',
  'Frame generation',
  '60 to 144 fps',
  'Mods, like the English patch',
];

function setUpWelcome() {
  $('welcome-features').append(...FEATURES.map(chip));
  $('welcome-close').addEventListener('click', () => {
    if ($('welcome-hide').checked) storageSet(WELCOME_KEY, '1');
    $('welcome').close();
  });
}

// Opens the welcome popup unless the player hid it; then runs `after` once it is closed.
function welcomeThen(after) {
  if (storageGet(WELCOME_KEY) === '1') {
    after();
    return;
  }
  const dlg = $('welcome');
  dlg.addEventListener('close', after, { once: true });
  openModal(dlg);
  $('welcome-close').focus();
}
