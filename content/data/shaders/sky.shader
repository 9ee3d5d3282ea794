// Sky dome and clouds: the texture as it is, unlit and without fog, since the sky is what light
// and fog come from.

#ifdef GL_ES
precision mediump float;
#endif

varying vec2 vUv;

#ifdef VERTEX_SHADER
// Full precision for positions, as in model.shader: mediump would move vertices that lie far
// from the origin by up to half a unit.
precision highp float;
attribute vec3 vertPos;
attribute vec2 texCoords0;

uniform mat4 projMat;
uniform mat4 viewMat;
uniform mat4 worldMat;

void main() {
    gl_Position = projMat * (viewMat * (worldMat * vec4(vertPos, 1.0)));
    vUv = texCoords0;
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D tex0;

void main() {
    gl_FragColor = texture2D(tex0, vUv);
}
#endif
